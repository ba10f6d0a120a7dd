#pragma once
// Exports a stretch of an asset to a file with a preset. The M4A preset
// decodes the asset's first audio track (a video's sound as much as a
// song's), cuts the time range, applies the audio mix's volume points as
// steps, encodes AAC and writes an MPEG-4 audio file; GStreamer does the
// work on a thread of its own. The completion runs on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/media/AudioMix.h"
#include "platform/media/GstSupport.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/URLAsset.h"

namespace tdl {

class AssetExportSession : public std::enable_shared_from_this<AssetExportSession> {
  public:
    // Platform numbers are kept.
    enum class Status { Unknown = 0, Waiting = 1, Exporting = 2, Completed = 3, Failed = 4, Cancelled = 5 };

    static constexpr const char* PresetAppleM4A = "AVAssetExportPresetAppleM4A";
    static constexpr const char* PresetMediumQuality = "AVAssetExportPresetMediumQuality";
    static constexpr const char* FileTypeAppleM4A = "com.apple.m4a-audio";
    static constexpr const char* FileTypeQuickTimeMovie = "com.apple.quicktime-movie";
    static constexpr const char* FileTypeMPEG4 = "public.mpeg-4";
    // Error codes of the session's own domain.
    static constexpr const char* ErrorDomain = "TarskDLExportErrorDomain";
    enum ErrorCode {
        ErrorUnsupportedPreset = 1,
        ErrorNoOutput = 2,
        ErrorOutputExists = 3,
        ErrorNoAudio = 4,
        ErrorEmptyRange = 5,
        ErrorMissingElement = 6,
        ErrorStalled = 7,
        ErrorNoWorker = 8,
    };

    static std::shared_ptr<AssetExportSession> exportSessionWithAsset(std::shared_ptr<URLAsset> asset,
                                                                      std::string presetName);
    AssetExportSession(std::shared_ptr<URLAsset> asset, std::string presetName);
    ~AssetExportSession();

    const std::shared_ptr<URLAsset>& asset() const { return asset_; }
    const std::string& presetName() const { return presetName_; }
    // The file types the preset writes, in the preset's order.
    std::vector<std::string> supportedFileTypes() const;

    const std::optional<URL>& outputURL() const { return outputURL_; }
    void setOutputURL(URL url) { outputURL_ = std::move(url); }
    const std::string& outputFileType() const { return outputFileType_; }
    void setOutputFileType(std::string type) { outputFileType_ = std::move(type); }
    // The stretch of the asset to export; the whole asset by default.
    MediaTimeRange timeRange() const { return timeRange_; }
    void setTimeRange(MediaTimeRange range) { timeRange_ = range; }
    const std::shared_ptr<AudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(std::shared_ptr<AudioMix> mix) { audioMix_ = std::move(mix); }
    bool shouldOptimizeForNetworkUse() const { return optimizeForNetwork_; }
    void setShouldOptimizeForNetworkUse(bool on) { optimizeForNetwork_ = on; }

    // Safe from any thread.
    Status status() const { return status_.load(); }
    std::optional<MediaError> error() const;

    // Starts the export once; completion runs on the main thread when it has
    // completed, failed or been cancelled. A failed or cancelled export
    // leaves no output file behind.
    void exportAsynchronously(std::function<void()> completion);
    // Stops an export under way (it ends as cancelled); before the start it
    // makes the export end as cancelled at once.
    void cancelExport();

    // The longest the pipeline may go without news before the export fails, in seconds.
    static constexpr double StallTimeout = 20.0;

  private:
    struct Run;
    void run(std::function<void()> completion);
    void finish(Status status, std::optional<MediaError> error, std::function<void()> completion);

    std::shared_ptr<URLAsset> asset_;
    std::string presetName_;
    std::optional<URL> outputURL_;
    std::string outputFileType_;
    MediaTimeRange timeRange_ = MediaTimeRange::all();
    std::shared_ptr<AudioMix> audioMix_;
    bool optimizeForNetwork_ = false;

    std::atomic<Status> status_{Status::Unknown};
    std::atomic<bool> cancelled_{false};
    bool started_ = false;
    mutable std::mutex mutex_;
    std::optional<MediaError> error_;
    // The running pipeline's bus, to wake the worker on cancel (guarded by mutex_).
    GstBus* bus_ = nullptr;
};

}  // namespace tdl
