/*
 * Checks an HTML page by running a browser on it as a child process and reading the result from
 * the printed DOM. checkPage injects the checker script into a copy of the page, runs the browser
 * through the shell with its output sent to files in a temporary folder, then finds the checker's
 * element in the dump and parses the JSON inside it. The findings come back as plain data;
 * PageCheck::faults turns them into messages afterwards, so a page with faults is not an error of
 * checkPage itself.
 */
#include "pano_tools/browser_check.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace pano_tools {
namespace {

namespace fs = std::filesystem;

// Flags that let Chromium run headless as root in a container, without a GPU, a session bus or the network.
const char* const kFlags =
    "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking "
    "--disable-component-update --disable-sync --virtual-time-budget=30000 --dump-dom";

// Binary mode keeps the bytes as they are. An empty file gives an empty string; only one that
// cannot be opened throws.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes one shell word of the text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The text of an element as the DOM dump writes it: &, < and > are entities.
std::string unescaped(const std::string& text) {
    std::string out;
    // A single pass decodes each entity once: "&amp;lt;" becomes "&lt;" and not "<". The index
    // moves by the entity's length less one, as the loop adds the last step. An ampersand that
    // starts none of the three is kept.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (text.compare(i, 5, "&amp;") == 0) {
            out += '&', i += 4;
        } else if (text.compare(i, 4, "&lt;") == 0) {
            out += '<', i += 3;
        } else if (text.compare(i, 4, "&gt;") == 0) {
            out += '>', i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A fresh folder for the page's copy and the browser's profile, removed with everything in it.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "report-check-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer, and `pattern` holds the real path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder like " + pattern);
        path_ = pattern;
    }
    ~Scratch() {
        // With an error code a failed removal is reported there instead of thrown, which matters
        // in a destructor that may run while another exception is on its way.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

std::vector<std::string> PageCheck::faults() const {
    std::vector<std::string> faults;
    for (const std::string& e : errors) faults.push_back("script error: " + e);
    for (const Picture& p : images)
        if (p.width <= 0) faults.push_back("picture not loaded: " + p.src);
    for (const Overlay& o : overlays) {
        // One overlay can add two lines, as being outside and being misshapen are tested
        // separately.
        if (o.outside) faults.push_back("outline outside its picture " + o.picture + ": " + o.points);
        if (o.misshapen)
            faults.push_back("picture " + o.picture + " shown at " + std::to_string(o.aspect) +
                             " times its aspect ratio under its outlines");
    }
    return faults;
}

PageCheck checkPage(const std::string& browser, const std::string& page, const std::string& checker) {
    const fs::path folder = fs::absolute(page).parent_path();
    std::string html = readFile(page);
    const size_t head = html.find("<head>");
    if (head == std::string::npos) throw std::runtime_error(page + " has no <head>");
    // 6 is the length of "<head>". The base element makes relative picture paths resolve in the
    // original folder although the copy is opened elsewhere, and it must precede whatever uses
    // such a path.
    html.insert(head + 6, "<base href=\"file://" + folder.string() + "/\"><script>" + readFile(checker) + "</script>");
    Scratch scratch;
    const fs::path copy = scratch.path() / "page.html", log = scratch.path() / "browser.log";
    // The temporary stream closes at the end of this statement, so the copy is completely written
    // before the browser starts.
    std::ofstream(copy, std::ios::binary) << html;
    // `timeout` ends a browser that hangs after 120 seconds; its nonzero exit status then leads to
    // the exception below.
    const std::string command = "timeout 120 " + quoted(browser) + " " + kFlags +
                                " --user-data-dir=" + quoted((scratch.path() / "profile").string()) + " " +
                                quoted("file://" + copy.string()) + " > " + quoted((scratch.path() / "dom.html").string()) +
                                " 2> " + quoted(log.string());
    const int status = std::system(command.c_str());
    // A missing dump counts as an empty one, so the failure is reported below together with the
    // browser's log.
    const std::string dom = fs::exists(scratch.path() / "dom.html") ? readFile(scratch.path() / "dom.html") : "";
    // The last one: the checker's own source, in the page's head, names the element too.
    const std::string marker = "<pre id=\"report-check\">";
    const size_t begin = dom.rfind(marker);
    const size_t end = begin == std::string::npos ? begin : dom.find("</pre>", begin);
    // The log is read into the message before the throw, since leaving the function deletes the
    // scratch folder.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end == std::string::npos)
        throw std::runtime_error("the browser handed back no findings for " + page + " (status " +
                                 std::to_string(status) + "):\n" + (fs::exists(log) ? readFile(log) : ""));
    const nlohmann::json found = nlohmann::json::parse(unescaped(dom.substr(begin + marker.size(), end - begin - marker.size())));
    PageCheck check;
    for (const auto& e : found.at("errors")) check.errors.push_back(e.get<std::string>());
    for (const auto& i : found.at("images"))
        check.images.push_back({i.at("src").get<std::string>(), i.at("width").get<int>(), i.at("height").get<int>()});
    for (const auto& o : found.at("overlays"))
        check.overlays.push_back({o.at("picture").get<std::string>(), o.at("points").get<std::string>(),
                                  o.at("outside").get<bool>(), o.at("aspect").get<double>(),
                                  o.at("misshapen").get<bool>()});
    return check;
}

}  // namespace pano_tools
