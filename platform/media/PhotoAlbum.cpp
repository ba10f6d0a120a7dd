/*
 * Saves copies of videos and images into the album folders. Folder paths come from test overrides
 * guarded by one mutex, or else from the user's special directories with a TarskDL sub-folder
 * added. Both save paths open the target through createUnique, write through writeAll, delete a
 * partly written file on any failure, and hand the path and error to finish, which posts the
 * completion to the main thread. Videos are first probed with GStreamer and copied on a background
 * job; images are encoded and written on the calling thread.
 */
#include "platform/media/PhotoAlbum.h"

#include <fcntl.h>
#include <gst/pbutils/pbutils.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/GstSupport.h"
#include "platform/ui/Image.h"

namespace tdl {

namespace {

// One lock for both overrides, so setFolders changes the pair together as any reader sees it.
std::mutex& foldersLock() {
    static std::mutex lock;
    return lock;
}

std::string& picturesOverride() {
    static std::string path;
    return path;
}

std::string& videosOverride() {
    static std::string path;
    return path;
}

// With no special directory set, the home folder plus the fallback is used, e.g. home "/home/u"
// and "Videos" give "/home/u/Videos/TarskDL".
std::string userFolder(GUserDirectory which, const char* fallback) {
    const char* special = g_get_user_special_dir(which);
    std::string base = special ? special : FileManager::join(g_get_home_dir(), fallback);
    return FileManager::join(base, "TarskDL");
}

// Opens a new file in folder under name, or under "stem-N.ext" when taken;
// the descriptor is created exclusively, so nothing is ever overwritten.
int createUnique(const std::string& folder, const std::string& name, std::string& path) {
    std::string stem = FileManager::deletingPathExtension(name);
    std::string ext = FileManager::pathExtension(name);
    // Tries the name itself, then numbered names: "clip.mp4" taken gives "clip-1.mp4", then
    // "clip-2.mp4"; "clip" without an extension gives "clip-1".
    for (int n = 0; n < 10000; ++n) {
        std::string candidate =
            n == 0 ? name : stem + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        path = FileManager::join(folder, candidate);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Any error other than EEXIST ends the search at once, leaving errno for the caller's
        // message.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    // After 10000 taken names errno is set so the caller's message still reads as a name clash.
    errno = EEXIST;
    return -1;
}

// Repeats partial writes and retries after EINTR until every byte is out; nullopt means success,
// otherwise the strerror text.
std::optional<std::string> writeAll(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return std::string(std::strerror(errno));
        }
        done += size_t(w);
    }
    return std::nullopt;
}

// The target folder is created first, so a missing album folder is not an error; saved receives
// the created path, or "" on failure.
std::optional<std::string> copyInto(const std::string& folder, const std::string& from,
                                    const std::string& name, std::string& saved) {
    if (!FileManager::createDirectory(folder, true)) return "cannot create " + folder;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "cannot read " + from + ": " + std::strerror(errno);
    int out = createUnique(folder, name, saved);
    if (out < 0) {
        ::close(in);
        return "cannot create a file in " + folder + ": " + std::strerror(errno);
    }
    std::optional<std::string> failure;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        // An interrupted read is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = std::string("cannot read ") + from + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        if ((failure = writeAll(out, buffer.data(), size_t(n)))) break;
    }
    ::close(in);
    // A failing close is reported only when nothing failed earlier, so the first error wins.
    if (::close(out) != 0 && !failure) failure = std::string(std::strerror(errno));
    // A partial copy is removed and saved emptied, so the completion never receives the path of a
    // broken file.
    if (failure) {
        ::unlink(saved.c_str());
        saved.clear();
    }
    return failure;
}

// A null completion is skipped; otherwise it always runs on the main thread, even when the work
// ran there already.
void finish(PhotoAlbum::Completion done, std::string saved, std::optional<std::string> error) {
    if (!done) return;
    dispatchMain(
        [done = std::move(done), saved = std::move(saved), error = std::move(error)] { done(saved, error); });
}

}  // namespace

std::string PhotoAlbum::picturesFolder() {
    std::lock_guard<std::mutex> guard(foldersLock());
    return picturesOverride().empty() ? userFolder(G_USER_DIRECTORY_PICTURES, "Pictures")
                                      : picturesOverride();
}

std::string PhotoAlbum::videosFolder() {
    std::lock_guard<std::mutex> guard(foldersLock());
    return videosOverride().empty() ? userFolder(G_USER_DIRECTORY_VIDEOS, "Videos") : videosOverride();
}

void PhotoAlbum::setFolders(std::string pictures, std::string videos) {
    std::lock_guard<std::mutex> guard(foldersLock());
    picturesOverride() = std::move(pictures);
    videosOverride() = std::move(videos);
}

// Runs a synchronous discovery with a 10-second timeout, so it blocks its caller; saveVideoAtPath
// calls it from the background job.
bool PhotoAlbum::isCompatibleVideo(const std::string& path) {
    if (!FileManager::exists(path) || FileManager::isDirectory(path)) return false;
    ensureGstInitialized();
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        if (error) g_error_free(error);
        return false;
    }
    GstDiscovererInfo* info =
        gst_discoverer_discover_uri(discoverer, gstUriForLocation(path).c_str(), &error);
    bool video = false;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* streams = gst_discoverer_info_get_video_streams(info);
        for (GList* s = streams; s; s = s->next)
            if (!gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(s->data))) video = true;
        gst_discoverer_stream_info_list_free(streams);
    }
    if (info) g_object_unref(info);
    if (error) g_error_free(error);
    g_object_unref(discoverer);
    return video;
}

void PhotoAlbum::saveVideoAtPath(const std::string& path, Completion done) {
    // The folder is resolved on the calling thread, so a later setFolders does not change where
    // this copy goes.
    const std::string folder = videosFolder();
    // Held through a shared pointer so the job and the start-failure callback reach the same
    // completion; whichever runs moves it out.
    auto completion = std::make_shared<Completion>(std::move(done));
    runInBackground(
        [path, folder, completion] {
            if (!isCompatibleVideo(path)) {
                finish(std::move(*completion), {}, "not a video the album accepts: " + path);
                return;
            }
            std::string saved;
            auto error = copyInto(folder, path, FileManager::lastPathComponent(path), saved);
            finish(std::move(*completion), saved, error);
        },
        nullptr,
        [completion](const std::string& why) {
            finish(std::move(*completion), {}, "could not start the copy: " + why);
        });
}

void PhotoAlbum::saveImage(const Image& image, const std::string& nameHint, Completion done) {
    // "dir/Holiday.jpg" gives stem "Holiday" and the file "Holiday.png", or "Holiday-1.png" when
    // taken; an empty stem falls back to "Photo".
    std::string stem = FileManager::deletingPathExtension(FileManager::lastPathComponent(nameHint));
    if (stem.empty()) stem = "Photo";
    const std::string folder = picturesFolder();
    const std::string png = image.pngData();
    std::string saved;
    std::optional<std::string> error;
    // An empty PNG is taken as an encoding failure, checked before any folder or file is created.
    if (png.empty()) {
        error = "the image could not be encoded";
    } else if (!FileManager::createDirectory(folder, true)) {
        error = "cannot create " + folder;
    } else {
        int fd = createUnique(folder, stem + ".png", saved);
        if (fd < 0) {
            error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        } else {
            error = writeAll(fd, png.data(), png.size());
            if (::close(fd) != 0 && !error) error = std::string(std::strerror(errno));
            if (error) {
                ::unlink(saved.c_str());
                saved.clear();
            }
        }
    }
    finish(std::move(done), saved, error);
}

}  // namespace tdl
