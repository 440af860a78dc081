// A file-system path as a plain value: the text exactly as given, with path
// arithmetic that never touches the disk and file-system operations that
// report only through their results. "/" is the only separator. No lock; a
// value is used by one thread at a time.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

class FilePath : public Object {
    HALYN_CLASS_NAME(FilePath, Object)

public:
    FilePath() {}
    FilePath(const String &path) : m_path(path) {}
    FilePath(const FilePath &other) : Object(), m_path(other.m_path) {}
    FilePath &operator=(const FilePath &other) {
        m_path = other.m_path;
        return *this;
    }

    static FilePath Parse(const String &text) { return FilePath(text); }
    // A text with no folder part ("log.txt") is taken relative to the working
    // folder; absolute texts and texts with a folder stay as they are.
    static FilePath SmartParse(const String &text);
    // Empty when the working folder cannot be read.
    static FilePath GetWorkingDirectory();

    bool operator==(const FilePath &o) const { return m_path == o.m_path; }
    bool operator!=(const FilePath &o) const { return m_path != o.m_path; }
    bool operator<(const FilePath &o) const { return m_path < o.m_path; }

    bool IsEmpty() const { return m_path.empty(); }
    void Clear() { m_path.clear(); }
    String GetValue() const { return m_path; }

    // Path arithmetic.
    void Append(const String &part);          // always adds one "/": "" gives "/part"
    void AppendExtension(const String &ext);  // no "." added
    FilePath GetParent() const;               // "a/b/" and "a/b" give "a"; "/a" gives ""
    String GetFileName() const;               // after the last "/"; "" without one
    String GetFileNameNoExtension() const;    // the name cut before its last "."
    String GetExtension() const;              // after the last "." of the last component

    // File system.
    bool FileExists() const;  // files and folders
    // 0 for an empty path; when the file cannot be examined the check
    // "retval == 0" is logged and 0 returned.
    uint64_t GetFileSize() const;
    // Whole seconds; the empty DateTime when the file cannot be examined.
    DateTime GetLastModifiedTime() const;
    DateTime GetLastAccessedTime() const;
    int ReadAll(String &out) const;  // ReadWholeFile's result
    // The folder and every missing ancestor (mode 0775); failures are not reported.
    void CreateDirectory() const;
    void MakeDirectory() const { CreateDirectory(); }
    void DeleteFile() const;  // unlink: a link goes, never its target
    // The folder with everything in it. Symbolic links inside are removed as
    // links and never followed; a path that is itself a link is left alone.
    void DeleteFolder() const;
    // The folder path with each name of get_files_in_dir(path, pattern).
    Vector<FilePath> GetAllChildFiles(const String &pattern) const;
    // Every entry of the folder (files included), "." and ".." skipped.
    Vector<FilePath> GetAllSubFolders() const;

private:
    String m_path;
};

}  // namespace HalynSystem
