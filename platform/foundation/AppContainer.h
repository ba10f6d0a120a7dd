#pragma once
// The folder the program owns ($TARSKDL_HOME, default $XDG_DATA_HOME/tarskdl)
// and the resources installed beside the executable.
#include <string>

namespace tdl::AppContainer {

// Container root; created with its sub-folders on first use.
std::string home();
std::string documents();  // home/Documents
// home/Library/Inbox: outside Documents, where Wi-Fi peers and downloads
// cannot put a file of that name. Not created here: made when a document arrives.
std::string inbox();
std::string caches();       // home/Library/Caches
std::string preferences();  // home/Library/Preferences
std::string tmp();          // home/tmp

// Points the container somewhere else (tests; the TARSKDL_HOME variable is read
// only when nothing was set; an empty path goes back to that default). Creates the folders.
void setHome(const std::string& path);

// The resources folder: $TARSKDL_RESOURCES, else "resources" beside the
// executable (or one folder above it, as in a build tree), unless set.
std::string resources();
std::string resourcePath(const std::string& name);  // resources()/name
void setResources(const std::string& path);

// The executable's folder (/proc/self/exe).
std::string executableDir();

}  // namespace tdl::AppContainer
