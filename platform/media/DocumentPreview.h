#pragma once
// Document preview: a PDF or ePub file is handed to the viewer the program
// installs (the desktop's default viewer); any other content, whatever its
// name says, is refused. Without a viewer the hand-over is only recorded.
#include <functional>
#include <string>
#include <vector>

namespace tdl {

class DocumentPreview {
  public:
    using Viewer = std::function<bool(const std::string& path)>;

    // True when the file's bytes are those of a PDF or an ePub.
    static bool isPreviewable(const std::string& path);
    // Hands the file to the viewer; false (nothing shown) for other content
    // or when the viewer cannot show it.
    static bool presentPreview(const std::string& path);

    static void setViewer(Viewer viewer);
    // Files handed over so far (tests).
    static const std::vector<std::string>& presentedPaths();
    static void reset();
};

}  // namespace tdl
