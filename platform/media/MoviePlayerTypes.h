#pragma once
// The movie player's states, reasons and notification names. The numbers are
// the platform's: they are compared and stored by the code that plays video.
namespace tdl {

enum class MPMoviePlaybackState {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

// A set of bits.
namespace MPMovieLoadState {
inline constexpr unsigned Unknown = 0;
inline constexpr unsigned Playable = 1 << 0;
inline constexpr unsigned PlaythroughOK = 1 << 1;
inline constexpr unsigned Stalled = 1 << 2;
}  // namespace MPMovieLoadState

enum class MPMovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

enum class MPMovieSourceType { Unknown = 0, File = 1, Streaming = 2 };

// Posted through NotificationCenter::defaultCenter() with the player as sender
// and a std::shared_ptr<MPMoviePlayerController> as object.
inline constexpr const char* MPMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* MPMoviePlayerLoadStateDidChangeNotification =
    "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* MPMoviePlayerNowPlayingMovieDidChangeNotification =
    "MPMoviePlayerNowPlayingMovieDidChangeNotification";
inline constexpr const char* MPMoviePlayerDidExitFullscreenNotification =
    "MPMoviePlayerDidExitFullscreenNotification";
inline constexpr const char* MPMoviePlayerPlaybackDidFinishNotification =
    "MPMoviePlayerPlaybackDidFinishNotification";
// User info of the finish notification: the reason as an integer, and for an
// error its text under "error".
inline constexpr const char* MPMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";

}  // namespace tdl
