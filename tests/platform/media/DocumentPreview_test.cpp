/*
 * Checks that DocumentPreview hands a path to the viewer only when the file really holds PDF or
 * EPUB content. An upper-case .PDF name still opens. Names that merely contain .pdf or .epub, an
 * empty file, a zip without the EPUB marker and a missing file are refused. A recording viewer
 * stands in, and presentedPaths must list the same paths in order.
 */
#include "platform/media/DocumentPreview.h"

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "ZipWriter.h"

using namespace tdl;
using namespace mediatest;

TEST(DocumentPreview, OnlyPdfAndEpubContentIsHandedOver) {
    ScratchDir dir;
    writeFile(dir / "Manual.PDF", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n");
    writeFile(dir / "x.pdf.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/pwned'\n");
    writeFile(dir / "book.epub.txt", "plain text");
    writeFile(dir / "empty.pdf", "");
    // A real EPUB starts with a "mimetype" entry holding application/epub+zip. other.epub is a zip
    // that lacks it.
    ASSERT_TRUE(writeZip(dir / "book.epub", {{"mimetype", "application/epub+zip", 0100644, true},
                                             {"META-INF/container.xml", "<container/>"}}));
    ASSERT_TRUE(writeZip(dir / "other.epub", {{"readme.txt", "not a book"}}));

    std::vector<std::string> opened;
    DocumentPreview::reset();
    DocumentPreview::setViewer([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    struct Case {
        std::string name;
        bool shown;
    } cases[] = {
        {"Manual.PDF", true}, {"book.epub", true},   {"x.pdf.desktop", false}, {"book.epub.txt", false},
        {"empty.pdf", false}, {"other.epub", false}, {"missing.pdf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DocumentPreview::presentPreview(dir / c.name), c.shown) << c.name;
    EXPECT_EQ(opened, (std::vector<std::string>{dir / "Manual.PDF", dir / "book.epub"}));
    EXPECT_EQ(DocumentPreview::presentedPaths(), opened);
    // Clearing the viewer and the recorded paths leaves no static state for later tests.
    DocumentPreview::setViewer({});
    DocumentPreview::reset();
}
