#pragma once
// What a connection answers: bytes from memory, a file sent from its
// descriptor (with Range answered by the server), a redirect or a bare status.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/UniqueFd.h"

namespace tdl {

class HttpServerResponse {
  public:
    static std::unique_ptr<HttpServerResponse> data(int status, std::string contentType, std::string body);
    static std::unique_ptr<HttpServerResponse> html(std::string body);  // 200, text/html; charset=utf-8
    // The same for a page shared with other answers: it is sent from where it is, never copied.
    static std::unique_ptr<HttpServerResponse> html(std::shared_ptr<const std::string> body);
    // fd must be open for reading; size is the file's length.
    static std::unique_ptr<HttpServerResponse> file(UniqueFd fd, uint64_t size, std::string contentType);
    static std::unique_ptr<HttpServerResponse> redirect(std::string location);  // 301
    static std::unique_ptr<HttpServerResponse> status(int code);                // a short text page

    // The Content-Type for a file name, by its extension.
    static std::string contentTypeForPath(std::string_view path);
    static const char* reason(int status);

    void setHeader(std::string name, std::string value) {
        headers_.emplace_back(std::move(name), std::move(value));
    }

    int statusCode() const { return status_; }
    bool isFile() const { return fd_.valid(); }
    const std::string& contentType() const { return contentType_; }
    const std::string& body() const;
    const std::shared_ptr<const std::string>& sharedBody() const { return body_; }
    uint64_t fileSize() const { return fileSize_; }
    UniqueFd takeFile() { return std::move(fd_); }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  private:
    int status_ = 200;
    std::string contentType_;
    std::shared_ptr<const std::string> body_;
    UniqueFd fd_;
    uint64_t fileSize_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace tdl
