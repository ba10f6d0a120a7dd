/*
 * Decides from a file's first bytes whether it is a PDF or an ePub, and passes accepted paths to a
 * process-wide viewer callback after appending them to a list that presentedPaths reads and reset
 * clears; without a viewer, recording alone counts as success.
 */
#include "platform/media/DocumentPreview.h"

#include <fstream>

#include "platform/foundation/Log.h"

namespace tdl {

namespace {

DocumentPreview::Viewer& viewer() {
    static DocumentPreview::Viewer installed;
    return installed;
}

std::vector<std::string>& presented() {
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

bool DocumentPreview::isPreviewable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // 58 bytes cover the 30 bytes of a zip local file header plus the 28 characters compared right
    // after it.
    char head[58] = {};
    in.read(head, sizeof head);
    std::string bytes(head, size_t(in.gcount()));
    if (bytes.rfind("%PDF-", 0) == 0) return true;
    // An ePub is a zip whose first entry is the stored "mimetype" file.
    return bytes.size() == sizeof head && bytes.rfind("PK\x03\x04", 0) == 0 &&
           bytes.substr(30, 28) == "mimetypeapplication/epub+zip";
}

bool DocumentPreview::presentPreview(const std::string& path) {
    if (!isPreviewable(path)) {
        logLine("No preview for %s: not a PDF or ePub document", path.c_str());
        return false;
    }
    // Recorded before the viewer is asked, so a path the viewer refuses still appears in
    // presentedPaths.
    presented().push_back(path);
    if (!viewer()) return true;
    return viewer()(path);
}

void DocumentPreview::setViewer(Viewer v) {
    viewer() = std::move(v);
}

const std::vector<std::string>& DocumentPreview::presentedPaths() {
    return presented();
}

void DocumentPreview::reset() {
    presented().clear();
}

}  // namespace tdl
