/*
 * Wraps a path string, offering text operations on it and file system calls through the platform
 * functions. The text operations split at the last '/' and '.' and do not look at the disk.
 * CreateDirectory recurses upwards through GetParent, and DeleteFolder recurses downwards through
 * GetAllChildFiles. Lookups that fail give an empty or default value instead of an error.
 */
#include "halyn.system/FilePath.h"

#include "halyn.system/Log.h"
#include "halyn.system/StdUtil.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

FilePath FilePath::SmartParse(const String &text) {
    FilePath path(text);
    // An absolute text is complete as it is, even though its parent is empty.
    if (!text.empty() && text.at(0) == '/') return path;
    // Only a bare name is completed: "a.txt" is appended to the working directory, while
    // "logs/a.txt" has the parent "logs" and is returned still relative.
    if (path.GetParent().IsEmpty()) {
        path = GetWorkingDirectory();
        path.Append(text);
    }
    return path;
}

FilePath FilePath::GetWorkingDirectory() {
    char buffer[1024] = {};
    if (!os_getcwd(buffer, sizeof buffer)) return FilePath();
    return FilePath(String(buffer));
}

void FilePath::Append(const String &part) { m_path = append_path(m_path, part); }

// Added exactly as given, so the caller supplies the dot: "a" with "txt" becomes "atxt".
void FilePath::AppendExtension(const String &ext) { m_path += ext; }

FilePath FilePath::GetParent() const {
    String text(m_path);
    // One trailing slash is ignored, so "/a/b/" has the parent "/a", the same as "/a/b". Both "/a"
    // and "a" give an empty parent.
    if (!text.empty() && text.at(text.length() - 1) == '/') text = text.substr(0, text.length() - 1);
    size_t last = text.find_last_of('/');
    if (last == String::npos) return FilePath();
    return FilePath(text.substr(0, last));
}

String FilePath::GetFileName() const {
    size_t last = m_path.find_last_of('/');
    // Needs a '/' with something after it: "dir/a.txt" gives "a.txt", but "a.txt" alone and "dir/"
    // give an empty String.
    if (last == String::npos || last + 1 == m_path.length()) return String();
    return m_path.substr(last + 1);
}

String FilePath::GetFileNameNoExtension() const {
    size_t last = m_path.find_last_of('/');
    String name = last == String::npos ? m_path : m_path.substr(last + 1);
    size_t dot = name.find_last_of('.');
    // Only the last extension goes: "a.tar.gz" becomes "a.tar", and ".profile" becomes empty.
    return dot == String::npos ? name : name.substr(0, dot);
}

String FilePath::GetExtension() const {
    // Only the last component: the dot of a folder name ("dir.d/file") is no extension.
    size_t last = m_path.find_last_of('/');
    String name = last == String::npos ? m_path : m_path.substr(last + 1);
    size_t dot = name.find_last_of('.');
    // A name ending in a dot, such as "a.", counts as having no extension.
    if (dot == String::npos || dot + 1 == name.length()) return String();
    return name.substr(dot + 1);
}

bool FilePath::FileExists() const { return file_exists(m_path.c_str()); }

uint64_t FilePath::GetFileSize() const {
    if (m_path.empty()) return 0;
    int64_t size = get_file_size(m_path.c_str());
    // A negative size means the lookup failed. The caller then gets 0, the same value as for an
    // empty file.
    if (!HN_CHECK(size >= 0, "retval == 0")) {
        return 0;
    }
    return uint64_t(size);
}

DateTime FilePath::GetLastModifiedTime() const {
    int64_t seconds = 0;
    if (m_path.empty() || get_file_times(m_path.c_str(), &seconds, nullptr) != 0) return DateTime();
    return DateTime::FromUnixTime(uint64_t(seconds));
}

DateTime FilePath::GetLastAccessedTime() const {
    int64_t seconds = 0;
    if (m_path.empty() || get_file_times(m_path.c_str(), nullptr, &seconds) != 0) return DateTime();
    return DateTime::FromUnixTime(uint64_t(seconds));
}

int FilePath::ReadAll(String &out) const { return ReadWholeFile(m_path, out) ? 1 : 0; }

void FilePath::CreateDirectory() const {
    // Ends the recursion at the first ancestor that exists. For "/a/b/c" with only "/a" present,
    // the call for "/a/b" makes that folder first, and then "c" is made inside it.
    if (m_path.empty() || directory_exists(m_path.c_str())) return;
    FilePath parent = GetParent();
    if (!parent.IsEmpty()) parent.CreateDirectory();
    os_mkdir(m_path.c_str());
}

void FilePath::DeleteFile() const { os_unlink(m_path.c_str()); }

void FilePath::DeleteFolder() const {
    // Never through a link: neither the folder itself nor anything inside it.
    if (m_path.empty() || !is_real_directory(m_path.c_str())) return;
    Vector<FilePath> children = GetAllChildFiles("*");
    for (size_t i = 0; i < children.size(); ++i) {
        // A link to a folder is not a real directory, so it goes to DeleteFile, which unlinks the
        // link and leaves its target alone.
        if (is_real_directory(children[i].m_path.c_str()))
            children[i].DeleteFolder();
        else
            children[i].DeleteFile();
    }
    // Comes last because only an empty directory can be removed; if a child could not be deleted,
    // the folder stays.
    os_rmdir(m_path.c_str());
}

Vector<FilePath> FilePath::GetAllChildFiles(const String &pattern) const {
    Vector<FilePath> paths;
    Vector<String> names = get_files_in_dir(m_path, pattern);
    for (size_t i = 0; i < names.size(); ++i) {
        // Each child starts as a copy of this path, so the results can be used directly and are
        // relative exactly when this path is.
        FilePath child(*this);
        child.Append(names[i]);
        paths.push_back(child);
    }
    return paths;
}

Vector<FilePath> FilePath::GetAllSubFolders() const {
    Vector<FilePath> paths;
    Vector<String> names = get_dirs_in_dir(m_path);
    for (size_t i = 0; i < names.size(); ++i) {
        FilePath child(*this);
        child.Append(names[i]);
        paths.push_back(child);
    }
    return paths;
}

}  // namespace HalynSystem
