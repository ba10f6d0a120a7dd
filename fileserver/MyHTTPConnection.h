#pragma once
// The Wi-Fi file server's connection: lists the download folder as an HTML
// index, sends its files, and stores files uploaded as multipart/form-data
// into the folder. Runs on the server's threads, several connections at once;
// an upload that was stored is announced on the main thread with "NewFileUploaded".
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileserver/IndexPages.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/RequestAdmission.h"

namespace tdl {

class MyHTTPConnection : public HttpConnection {
  public:
    static constexpr const char* kNewFileUploadedNotification = "NewFileUploaded";
    // A body of more parts (files and fields) than this stores nothing and is answered 413.
    static constexpr int kMaxPartsPerBody = 1000;
    // The Content-Security-Policy every file of the folder is sent with (the
    // index pages are not). An HTML file in the folder may come from anywhere
    // (a download, a peer's upload); left in the server's own origin, any
    // site could load it in a hidden frame and let it read the folder and
    // upload with the server's own Origin. In a sandbox it still shows, and
    // its scripts and forms still run, but in an origin of its own: its reads
    // of the server are cross-origin and its uploads carry "Origin: null",
    // which the admission refuses.
    static constexpr const char* kFileSandbox = "sandbox allow-scripts allow-forms allow-popups";

    // styleSheet: a complete <style> element put into every index page. pages:
    // where the server's connections keep the index pages they share (without
    // it, every request builds its own).
    MyHTTPConnection(Context context, std::shared_ptr<const std::string> styleSheet,
                     std::shared_ptr<IndexPages> pages = nullptr);
    ~MyHTTPConnection() override;

    // Requests addressed to another name than this machine's, and uploads
    // sent by other web pages, are refused (see RequestAdmission).
    std::unique_ptr<HttpServerResponse> refusalOfRequest() override;
    bool supportsMethod(std::string_view method, std::string_view path) override;
    std::string allowedMethods() const override { return "GET, HEAD, POST"; }
    void prepareForBodyWithSize(std::optional<uint64_t> contentLength) override;
    void processBodyData(std::string_view data) override;
    std::unique_ptr<HttpServerResponse> httpResponseForMethod(std::string_view method,
                                                              std::string_view uri) override;
    bool isBrowseable(std::string_view folder) override;
    std::string createBrowseableIndex(std::string_view folder) override;
    void requestDidEnd(bool completed) override;

    // The file name a part's Content-Disposition line gives: the quoted text
    // after the last "; filename=" (or the first quoted text of the line), cut
    // after its last backslash and to its last path component, made a plain
    // name as URLResponse::sanitizeFilename does (no leading dots, no control
    // characters). Nothing when no quote delimits it or no name is left.
    static std::optional<std::string> fileNameFromHeaderLine(std::string_view line);
    // A relative link to a path below the folder shown: "./" + every byte but
    // the unreserved ones and "/" percent-encoded.
    static std::string linkForPath(std::string_view relativePath);
    static std::string escapeHTML(std::string_view text);

  private:
    struct Upload;
    std::unique_ptr<HttpServerResponse> finishUpload();
    std::unique_ptr<HttpServerResponse> answer(std::string_view uri);
    // The index page of a folder; the folders it lists are added to *folders.
    std::string indexPage(std::string_view folder, std::vector<std::string>* folders);

    std::shared_ptr<const std::string> styleSheet_;
    std::shared_ptr<IndexPages> pages_;
    RequestAdmission admission_{RequestAdmission::machineNames()};
    std::unique_ptr<Upload> upload_;
};

}  // namespace tdl
