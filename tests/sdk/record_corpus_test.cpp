// The golden corpus: every request, response and event text reads and writes
// back byte for byte, every element removed gives its failure or its
// default (from the golden's .optional sidecar), and a bounded mutation loop
// over the corpus never crashes or leaks. A family adds files, not code.
// ctest-labels: asan
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "sdk/ApiMessages/apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"

namespace {

struct GoldenFile {
    std::string name;
    std::string text;
    std::map<std::string, std::string> optional;  // element -> expected after removal
    bool swept = false;                           // has a sidecar
};

std::vector<GoldenFile> Corpus() {
    const std::string dir = std::string(HALYN_SOURCE_DIR) + "/tests/sdk/ApiMessages/golden/";
    std::vector<GoldenFile> files;
    DIR *d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 5 || n.compare(n.size() - 4, 4, ".xml") != 0) continue;
        GoldenFile g;
        g.name = n.substr(0, n.size() - 4);
        g.text = apmtest::Golden(n);
        std::ifstream side(dir + g.name + ".optional");
        g.swept = side.good();
        for (std::string line; std::getline(side, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) g.optional[line.substr(0, eq)] = line.substr(eq + 1);
        }
        files.push_back(g);
    }
    closedir(d);
    std::sort(files.begin(), files.end(), [](const GoldenFile &a, const GoldenFile &b) { return a.name < b.name; });
    return files;
}

enum class Kind { Request, Response, Event };

Kind KindOf(const std::string &text) {
    if (text.compare(0, 6, "<Event") == 0) return Kind::Event;
    if (text.compare(0, 9, "<Response") == 0) return Kind::Response;
    return Kind::Request;
}

// Reads text as its kind; on success writes the record back into *written
// (when given) and releases it. Returns 0 or the error number of "Error N".
unsigned Read(const std::string &text, std::string *written = nullptr) {
    void *record = nullptr;
    char *error = nullptr;
    char *xml = nullptr;
    switch (KindOf(text)) {
    case Kind::Request:
        hn_xml_to_request(text.c_str(), &record, &error);
        if (record) hn_request_to_xml(record, &xml);
        destroy_req(static_cast<hn_req_base *>(record));
        break;
    case Kind::Response:
        hn_xml_to_response(text.c_str(), &record, &error);
        if (record) hn_response_to_xml(record, &xml);
        destroy_resp(static_cast<hn_resp_base *>(record));
        break;
    case Kind::Event:
        hn_xml_to_event(text.c_str(), &record, &error);
        if (record) hn_event_to_xml(record, &xml);
        destroy_evt(static_cast<hn_evt_base *>(record));
        break;
    }
    unsigned code = 0;
    if (error) {
        EXPECT_EQ(nullptr, record);
        EXPECT_EQ(1, std::sscanf(error, "Error %u", &code)) << error;
        hn_free(error);
    } else {
        EXPECT_NE(nullptr, record);
    }
    std::string out = apmtest::Take(xml);
    if (written) *written = out;
    return code;
}

// The direct children of the element whose content starts at from: their
// names and [begin, end) spans.
struct Child {
    std::string name;
    size_t begin, end;
};
std::vector<Child> Children(const std::string &text, size_t from) {
    std::vector<Child> out;
    size_t i = from;
    while (i < text.size() && text.compare(i, 2, "</") != 0) {
        if (text[i] != '<') return out;
        size_t nameEnd = text.find_first_of(" />", i + 1);
        Child c{text.substr(i + 1, nameEnd - i - 1), i, 0};
        int depth = 0;
        size_t j = i;
        do {
            size_t close = text.find('>', j);
            bool end = text[j + 1] == '/';
            bool empty = text[close - 1] == '/';
            if (end)
                --depth;
            else if (!empty)
                ++depth;
            j = text.find('<', close);
            if (depth == 0) {
                c.end = close + 1;
                break;
            }
        } while (j != std::string::npos);
        out.push_back(c);
        i = c.end;
    }
    return out;
}

// Where the swept element's children start: Results for a response.
size_t BodyStart(const std::string &text) {
    if (KindOf(text) == Kind::Response) return text.find("<Results>") + 9;
    return text.find('>') + 1;
}

// Where an element's content starts; npos for an empty element.
size_t ContentStart(const std::string &text, const Child &c) {
    size_t close = text.find('>', c.begin);
    return text[close - 1] == '/' ? std::string::npos : close + 1;
}

// The text of the body element at path ("A/B") in text: "-" when absent,
// "*" for a container.
std::string ChildText(const std::string &text, const std::string &path) {
    if (text.empty() || text == "<null>") return "<unreadable>";
    size_t start = BodyStart(text);
    std::string rest = path;
    for (;;) {
        size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        const Child *found = nullptr;
        std::vector<Child> children = Children(text, start);
        for (const Child &c : children)
            if (!found && c.name == name) found = &c;
        if (!found) return "-";
        start = ContentStart(text, *found);
        if (slash != std::string::npos) {
            if (start == std::string::npos) return "-";
            rest = rest.substr(slash + 1);
            continue;
        }
        if (start == std::string::npos) return "";
        std::string inner = text.substr(start, text.rfind("</", found->end - 1) - start);
        return inner.find('<') != std::string::npos ? "*" : inner;
    }
}

class RecordCorpus : public apmtest::CountingAllocatorTest {
protected:
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }
};

TEST_F(RecordCorpus, EveryGoldenReadsAndWritesBackByteForByte) {
    std::vector<GoldenFile> corpus = Corpus();
    ASSERT_GE(corpus.size(), 50u);
    char dir[] = "/tmp/halyn-corpus-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    for (const GoldenFile &g : corpus) {
        SCOPED_TRACE(g.name);
        std::string written;
        if (KindOf(g.text) == Kind::Event) {
            EXPECT_EQ(0u, Read(g.text, &written));
            EXPECT_EQ(g.text, written);
        } else {
            HalynSystem::String mismatch = ApiMessageSerializer::GetInstance()->TestXml(g.text.c_str());
            EXPECT_STREQ("", mismatch.c_str());
            EXPECT_EQ(0u, Read(g.text, &written));
        }
        std::ofstream(std::string(dir) + "/" + g.name + ".xml") << written;
    }
    // One independent parser run over every writer output.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string command = std::string("xmllint --noout ") + dir + "/*.xml";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(0, std::system(cleanup.c_str()));
}

// Each element of the body removed in turn, and each element of a container
// whose children have distinct names (statistics, a position, a device).
void Sweep(const GoldenFile &g, size_t start, const std::string &prefix) {
    std::vector<Child> children = Children(g.text, start);
    for (const Child &c : children) {
        if (prefix.empty() && (c.name == "StatusCode" || c.name == "StatusString")) continue;  // the envelope's
        const std::string key = prefix + c.name;
        SCOPED_TRACE(g.name + " without " + key);
        std::string cut = g.text.substr(0, c.begin) + g.text.substr(c.end);
        std::string written;
        unsigned code = Read(cut, &written);
        auto it = g.optional.find(key);
        if (it == g.optional.end()) {
            EXPECT_EQ(3069u, code);
        } else if (it->second.size() > 1 && it->second[0] == '!') {
            EXPECT_EQ(std::stoul(it->second.substr(1)), code);
        } else {
            EXPECT_EQ(0u, code);
            EXPECT_EQ(it->second, ChildText(written, key));
        }
        size_t inner = ContentStart(g.text, c);
        if (inner == std::string::npos || g.text[inner] != '<') continue;
        std::vector<Child> grand = Children(g.text, inner);
        bool distinct = true;
        for (size_t i = 0; i < grand.size(); ++i)
            for (size_t j = i + 1; j < grand.size(); ++j) distinct = distinct && grand[i].name != grand[j].name;
        if (distinct) Sweep(g, inner, key + "/");
    }
}

TEST_F(RecordCorpus, RemovingAnElementGivesItsFailureOrItsDefault) {
    int swept = 0;
    for (const GoldenFile &g : Corpus()) {
        if (!g.swept) continue;
        ++swept;
        Sweep(g, BodyStart(g.text), "");
    }
    EXPECT_GE(swept, 50);
}

// Truncations, byte flips, duplicated and dropped elements of every golden:
// each gives a record or "Error N", and every block comes back.
TEST_F(RecordCorpus, MutatedTextsNeverCrashOrLeak) {
    std::mt19937 random(20261228);
    const char flips[] = {'<', '>', '/', '&', '"', '\0', 'x', ' ', '\xff'};
    for (const GoldenFile &g : Corpus()) {
        SCOPED_TRACE(g.name);
        const std::string &t = g.text;
        std::vector<Child> children = Children(t, BodyStart(t));
        for (int round = 0; round < 40; ++round) {
            std::string m = t;
            switch (round % 4) {
            case 0:
                m.resize(random() % t.size());
                break;
            case 1:
                for (int k = 0; k < 3; ++k) m[random() % m.size()] = flips[random() % sizeof(flips)];
                break;
            case 2:
                if (!children.empty()) {
                    const Child &c = children[random() % children.size()];
                    m.insert(c.end, t.substr(c.begin, c.end - c.begin));
                }
                break;
            case 3:
                if (!children.empty()) {
                    const Child &c = children[random() % children.size()];
                    m.erase(c.begin, c.end - c.begin);
                }
                break;
            }
            m = std::string(m.c_str());  // the C interface ends at a NUL
            Read(m);
        }
    }
    EXPECT_EQ(0, Outstanding());
}

TEST_F(RecordCorpus, DeepNestingIsRefusedNotCrashed) {
    const int depth = 100000;
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<a>", close += "</a>";
    for (const char *prefix : {"<Event type=\"MessageEvent\">", "<Request requestId=\"x\" action=\"Session.Create.1\">",
                               "<Response requestId=\"x\" action=\"Session.Create.1\">"}) {
        SCOPED_TRACE(prefix);
        std::string root = prefix;
        std::string tag = root.substr(1, root.find(' ') - 1);
        EXPECT_NE(0u, Read(root + open + close + "</" + tag + ">"));
    }
}

}  // namespace
