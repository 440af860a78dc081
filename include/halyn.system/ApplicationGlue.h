// Facts about the running application, for the platform layer and the
// machine description. The buffer functions copy at most size - 1 bytes,
// zero-pad up to index size - 1 and write nothing for a size of 0 or less.
// Any thread; each answer is looked up once and then served from a cache.
#pragma once

// Linux has no application bundle: always the empty text.
void GetPathForResource(char const *name, char const *type, char *buffer, int size);
// The platform's per-user application data folder,
// ${XDG_DATA_HOME:-$HOME/.local/share}.
void GetPathToAppDataFolder(char *buffer, int size);
// The file name of the running executable.
void GetProcessName(char *buffer, int size);
// Every Linux audio stack qualifies.
bool SupportsModernAudio();

namespace HalynSystem {

// Nothing to prepare on Linux: threads are always multithreaded here.
void InitializeCocoa();

}  // namespace HalynSystem
