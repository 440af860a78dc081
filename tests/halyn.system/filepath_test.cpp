/*
 * Covers FilePath and Path in two parts: text operations, which need no files, and queries,
 * listings and deletions carried out in a temporary folder. The text tests are tables of paths and
 * expected pieces, and they fix the results for unusual input such as a trailing slash or a
 * leading dot. The file tests build their tree below a TempDir, which removes it again at the end
 * of the test. Listings go through Names, so that the order in which the file system returns
 * entries does not matter.
 */
#include "halyn.system/FilePath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "halyn.system/Path.h"
#include "halyn.system/StdUtil.h"

using namespace HalynSystem;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/halyn-filepath-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    String operator/(const char *name) const { return String((path + "/" + name).c_str()); }
};

// Joins the paths with commas after sorting them, so a listing of b and a gives "a,b" and an empty
// one gives "". Comparing one string also reveals surplus entries.
std::string Names(const Vector<FilePath> &paths) {
    std::vector<std::string> names;
    for (size_t i = 0; i < paths.size(); ++i) names.push_back(paths[i].GetValue().c_str());
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto &n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

void Touch(const String &path) { ASSERT_TRUE(WriteWholeFile(path, String("x"))); }

}  // namespace

// The pieces are cut at the last slash and the last dot after it. Without a slash GetFileName is
// empty, while GetFileNameNoExtension still returns the text: "a" gives "" and "a". A trailing
// slash is dropped before the parent is taken, so "a/b/" has the parent "a". In ".hidden" the
// whole name after the dot is the extension.
TEST(FilePath, PathArithmetic) {
    struct Case {
        const char *path, *parent, *name, *nameNoExt, *ext;
    } cases[] = {
        {"a/b/", "a", "", "", ""},
        {"a/b", "a", "b", "b", ""},
        {"a", "", "", "a", ""},
        {"", "", "", "", ""},
        {"/a", "", "a", "a", ""},
        {"a/b/c", "a/b", "c", "c", ""},
        {"dir/file.txt", "dir", "file.txt", "file", "txt"},
        {"dir/", "", "", "", ""},
        {"file", "", "", "file", ""},
        {"dir/file.tar.gz", "dir", "file.tar.gz", "file.tar", "gz"},
        {"dir/.hidden", "dir", ".hidden", "", "hidden"},
        {"dir.d/file", "dir.d", "file", "file", ""},  // a folder's dot is no extension
        {"file.", "", "", "file", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        FilePath p(c.path);
        EXPECT_STREQ(c.parent, p.GetParent().GetValue().c_str());
        EXPECT_STREQ(c.name, p.GetFileName().c_str());
        EXPECT_STREQ(c.nameNoExt, p.GetFileNameNoExtension().c_str());
        EXPECT_STREQ(c.ext, p.GetExtension().c_str());
    }

    struct AppendCase {
        // Append puts a slash between the two parts without looking at what is there: "a/" and "b"
        // give "a//b", and an empty path becomes absolute, "/b".
        const char *path, *part, *expected;
    } appends[] = {{"a", "b", "a/b"}, {"a/", "b", "a//b"}, {"", "b", "/b"}};
    for (const AppendCase &c : appends) {
        SCOPED_TRACE(c.path);
        FilePath p(c.path);
        p.Append(c.part);
        EXPECT_STREQ(c.expected, p.GetValue().c_str());
    }
    FilePath f("log");
    // The text is attached as it is, without a dot, so a caller who wants "log.txt" has to pass
    // ".txt".
    f.AppendExtension("txt");
    EXPECT_STREQ("logtxt", f.GetValue().c_str());

    EXPECT_TRUE(FilePath() == FilePath(""));
    EXPECT_TRUE(FilePath("a") < FilePath("b"));
    EXPECT_TRUE(FilePath("a") != FilePath::Parse("b"));
    FilePath copy = f;
    EXPECT_EQ(f, copy);
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_STREQ("FilePath", f.GetNameOfClass());
    EXPECT_TRUE(f.IsTypeOf("FilePath"));
    EXPECT_TRUE(f.IsTypeOf("Object"));
}

// The working folder is put in front only when the text has no slash at all. "dir/log.txt" is
// relative too, yet it comes back unchanged.
TEST(FilePath, SmartParseKeepsAbsoluteTexts) {
    String cwd = FilePath::GetWorkingDirectory().GetValue();
    ASSERT_FALSE(cwd.empty());
    struct Case {
        const char *text;
        String expected;
    } cases[] = {
        {"log.txt", cwd + "/log.txt"},
        {"dir/log.txt", String("dir/log.txt")},
        {"/log.txt", String("/log.txt")},  // absolute: no working folder, no doubled "/"
        {"/var/log/x.txt", String("/var/log/x.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, FilePath::SmartParse(c.text).GetValue());
    }
}

// Slashes turn into underscores, so the result is a single name. "." and ".." would still point to
// a folder and become empty; "..." is an ordinary name and stays.
TEST(Path, WellKnownPlacesAndSafeNames) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"a/b/c", "a_b_c"}, {"plain", "plain"}, {"", ""}, {".", ""}, {"..", ""}, {"../x", ".._x"}, {"...", "..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.expected, Path::MakeFileSystemSafe(c.text).c_str());
    }
    EXPECT_EQ(get_application_data_folder(), Path::GetApplicationDataFolder().GetValue());
    EXPECT_EQ(get_executable_fullpath(), Path::GetExecutableFilePath().GetValue());
}

TEST(FilePath, FileSystemQueries) {
    TempDir dir;
    FilePath file(dir / "f.txt");
    ASSERT_TRUE(WriteWholeFile(file.GetValue(), String("hello")));
    EXPECT_TRUE(file.FileExists());
    // FileExists is also true for a folder.
    EXPECT_TRUE(FilePath(String(dir.path.c_str())).FileExists());
    EXPECT_EQ(5u, file.GetFileSize());
    String content;
    EXPECT_EQ(1, file.ReadAll(content));
    EXPECT_STREQ("hello", content.c_str());

    // The first entry is the access time and the second the modification time. The 0.9 seconds in
    // the latter are cut off, not rounded up.
    struct timespec times[2] = {{1000, 0}, {1700000000, 900000000}};
    // Set after ReadAll, because reading the content may move the access time.
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.GetValue().c_str(), times, 0));
    EXPECT_EQ(DateTime::FromUnixTime(1700000000), file.GetLastModifiedTime());  // whole seconds
    EXPECT_EQ(DateTime::FromUnixTime(1000), file.GetLastAccessedTime());

    // A missing file and an empty path give 0 or a default DateTime, so callers cannot tell a
    // missing file from an empty one by its size; ReadAll reports it by returning 0 instead of 1.
    FilePath missing(dir / "missing");
    EXPECT_FALSE(missing.FileExists());
    EXPECT_EQ(0u, missing.GetFileSize());  // logs the failed check and goes on
    EXPECT_EQ(DateTime(), missing.GetLastModifiedTime());
    EXPECT_EQ(DateTime(), missing.GetLastAccessedTime());
    EXPECT_EQ(0, missing.ReadAll(content));
    EXPECT_EQ(0u, FilePath().GetFileSize());
    EXPECT_EQ(DateTime(), FilePath().GetLastModifiedTime());

    file.DeleteFile();
    EXPECT_FALSE(file.FileExists());
}

TEST(FilePath, CreateListAndDeleteFolders) {
    TempDir dir;
    FilePath x(dir / "x");
    x.CreateDirectory();
    FilePath z(dir / "x/y/z");
    // "x" exists but "x/y" does not, so MakeDirectory has to create the level in between as well.
    z.MakeDirectory();
    EXPECT_TRUE(directory_exists((dir / "x/y").c_str()));
    EXPECT_TRUE(directory_exists(z.GetValue().c_str()));

    Touch(dir / "x/a.txt");
    Touch(dir / "x/b.log");
    Touch(dir / "x/y/c.txt");
    // Looks at direct children only: c.txt in "x/y" fits the pattern but is not listed.
    EXPECT_EQ(Names(x.GetAllChildFiles("*.txt")), std::string((dir / "x/a.txt").c_str()));
    // Despite its name, this returns files as well as folders, again from the first level only;
    // "x/y/z" is missing from the result.
    EXPECT_EQ(Names(x.GetAllSubFolders()),
              std::string((dir / "x/a.txt").c_str()) + "," + (dir / "x/b.log").c_str() + "," + (dir / "x/y").c_str());

    // A folder outside the tree, reached through links from inside it.
    FilePath outside(dir / "outside");
    outside.CreateDirectory();
    Touch(dir / "outside/keep.txt");
    // One link lies a level down and leads to a folder, the next lies directly in x and leads to a
    // file, so the deletion meets both kinds on its way.
    ASSERT_EQ(0, symlink(outside.GetValue().c_str(), (dir / "x/y/link").c_str()));
    ASSERT_EQ(0, symlink((dir / "outside/keep.txt").c_str(), (dir / "x/filelink").c_str()));
    // A link to a folder is itself left alone.
    ASSERT_EQ(0, symlink(outside.GetValue().c_str(), (dir / "alias").c_str()));
    // The path given is itself a link, and the deletion must not go through it to the files
    // behind.
    FilePath(dir / "alias").DeleteFolder();
    EXPECT_TRUE(file_exists((dir / "outside/keep.txt").c_str()));

    // The tree goes together with the links in it, while keep.txt, which both of them lead to, has
    // to remain.
    x.DeleteFolder();
    EXPECT_FALSE(file_exists(x.GetValue().c_str()));
    EXPECT_TRUE(file_exists((dir / "outside/keep.txt").c_str()));
    // An empty path and a folder that does not exist are both accepted without any effect.
    FilePath().DeleteFolder();
    FilePath(dir / "none").DeleteFolder();
}
