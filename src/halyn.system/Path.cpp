#include "halyn.system/Path.h"

#include "halyn.system/StringHelper.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

FilePath Path::GetApplicationDataFolder() { return FilePath(get_application_data_folder()); }

FilePath Path::GetExecutableFilePath() { return FilePath(get_executable_fullpath()); }

String Path::MakeFileSystemSafe(const String &text) {
    if (text == "." || text == "..") return String();
    return StringHelper::Replace(text, String("/"), String("_"));
}

}  // namespace HalynSystem
