/*
 * Turns the text of a TOML file into settings for several watched folders. The root table is
 * walked key by key, and each [[watch]] table is read into a folder record of its own, which is
 * appended once it is complete. Both levels fetch values through one reader object, which checks
 * the type and writes its message into the caller's reason string. The first error ends the
 * reading with false, and settings may by then hold values from keys handled earlier. toml++ keeps
 * a table's keys sorted, so of two wrong keys the one reported is the first by name, not by line.
 */
#include "WatchConfig.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "FileRead.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

// A configuration file is a few lines; anything past this is not one.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// Appends the whole file to `text`. An empty file is a success here and is turned down later for
// having no [[watch]] table. After false, `text` may hold part of the file.
bool readText(const std::string& path, std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "rb"), std::fclose);
    if (!file) {
        return false;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        // Checked after each block, so no more than one block beyond the limit is ever held. A
        // file of exactly 1048576 bytes passes, one byte more does not.
        if (text.size() > kMaxConfigBytes) {
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells a whole text
    // from one cut short.
    return std::ferror(file.get()) == 0;
}

std::string lineOf(const toml::node& node) {
    const auto line = node.source().begin.line;
    return line != 0 ? "line " + std::to_string(line) + ": " : std::string();
}

// Reads one table's keys through `take`, which says whether it knows the key
// and sets `reason` when its value is wrong.
class TableReader {
public:
    // Keeps a reference to `reason`, so the caller's string must outlive the reader.
    TableReader(const fs::path& base, std::string& reason) : base_(base), reason_(reason) {}

    bool text(const toml::node& node, const std::string& key, std::string& value) {
        if (const auto got = node.value<std::string>(); got && node.is_string()) {
            value = *got;
            return true;
        }
        return wrong(node, key, "a text");
    }
    // Joins a relative path to the base folder by text alone, without looking at the disk: with
    // the base /etc/lc, "../in" becomes "/etc/in". An absolute path stays as written.
    bool path(const toml::node& node, const std::string& key, std::string& value) {
        if (!text(node, key, value)) {
            return false;
        }
        const fs::path given = linkcore::pathFromUtf8(value);
        // An empty text stays empty. Joined to the base it would name the configuration file's own
        // folder, and the test for missing keys in readWatchTable would not catch it.
        if (!value.empty() && given.is_relative()) {
            value = (base_ / given).lexically_normal().u8string();
        }
        return true;
    }
    bool flag(const toml::node& node, const std::string& key, bool& value) {
        if (node.is_boolean()) {
            value = *node.value<bool>();
            return true;
        }
        return wrong(node, key, "true or false");
    }
    // Takes both TOML number types, so settle = 5 works as well as settle = 5.0.
    bool number(const toml::node& node, const std::string& key, double& value) {
        if (node.is_integer() || node.is_floating_point()) {
            value = *node.value<double>();
            return true;
        }
        return wrong(node, key, "a number");
    }
    // Stricter than number: 9.0 is a floating-point value in TOML and is refused here.
    bool whole(const toml::node& node, const std::string& key, long long& value) {
        if (node.is_integer()) {
            value = *node.value<long long>();
            return true;
        }
        return wrong(node, key, "a whole number");
    }
    // A choice such as depth = 16 or depth = "keep".
    bool choice(const toml::node& node, const std::string& key, std::string& value) {
        // Both spellings end as the same text: depth = 16 and depth = "16" each give "16".
        if (node.is_integer()) {
            value = std::to_string(*node.value<long long>());
            return true;
        }
        return text(node, key, value);
    }
    bool wrong(const toml::node& node, const std::string& key, const char* expected) {
        reason_ = lineOf(node) + key + " must be " + expected;
        return false;
    }

private:
    fs::path base_;
    // The same string that readWatchTable and readWatchConfig write their own messages to, so the
    // caller finds any message in one place.
    std::string& reason_;
};

// Fills `folder` from one table; a key that is absent leaves the default in place. After false the
// folder is only partly filled and the caller drops it.
bool readWatchTable(const toml::table& table, TableReader& read, WatchedFolder& folder, std::string& reason) {
    ConversionOptions& options = folder.options;
    for (auto&& [name, node] : table) {
        const std::string key(name.str());
        bool ok = false;
        if (key == "in") {
            ok = read.path(node, key, folder.input);
        } else if (key == "out") {
            ok = read.path(node, key, folder.output);
        } else if (key == "link") {
            // One link, or several to route by profile.
            options.links.clear();
            // as_array gives null for anything but an array, so a single text takes the other
            // branch and ends as a list of one.
            if (const toml::array* several = node.as_array()) {
                for (const toml::node& one : *several) {
                    std::string linkPath;
                    // The assignment carries a failure out of the inner loop to the test after the
                    // chain. The message names the line of the bad element, not of the key.
                    if (!(ok = read.path(one, key, linkPath))) {
                        break;
                    }
                    options.links.push_back(linkPath);
                }
            } else {
                std::string linkPath;
                ok = read.path(node, key, linkPath);
                options.links.push_back(linkPath);
            }
        } else if (key == "to") {
            ok = read.path(node, key, options.to);
        } else if (key == "source") {
            ok = read.path(node, key, options.source);
        } else if (key == "intent") {
            ok = read.text(node, key, options.intent);
            // Set whenever the key is written, whatever its value: bpc = false counts too, which
            // the value alone could not tell from a default.
            options.hasRecipe = true;
        } else if (key == "bpc") {
            ok = read.flag(node, key, options.bpc);
            options.hasRecipe = true;
        } else if (key == "preserve-black") {
            ok = read.text(node, key, options.preserveBlack);
            options.hasRecipe = true;
        } else if (key == "no-embed") {
            ok = read.flag(node, key, options.noEmbed);
        } else if (key == "embed") {
            ok = read.path(node, key, options.embed);
        } else if (key == "recursive") {
            ok = read.flag(node, key, options.recursive);
        } else if (key == "strip") {
            ok = read.flag(node, key, options.strip);
        } else if (key == "strict") {
            ok = read.flag(node, key, options.strict);
        } else if (key == "first-page") {
            ok = read.flag(node, key, options.firstPage);
        } else if (key == "poll") {
            ok = read.flag(node, key, folder.polling);
        } else if (key == "replace") {
            ok = read.flag(node, key, folder.replace);
        } else if (key == "settle") {
            ok = read.number(node, key, folder.settleSeconds);
        } else if (key == "fail-after") {
            ok = read.number(node, key, folder.failAfterSeconds);
        } else if (key == "depth") {
            ok = read.choice(node, key, options.depth);
        } else if (key == "compress") {
            ok = read.text(node, key, options.compress);
        } else if (key == "predictor") {
            ok = read.text(node, key, options.predictor);
        } else if (key == "bigtiff") {
            ok = read.text(node, key, options.bigTiff);
        } else if (key == "level") {
            // TOML integers have 64 bits, so the value is clamped before it is narrowed to int:
            // 4294967297 becomes 1000 instead of wrapping to a plausible 1, and -5 becomes -1.
            long long level = 0;
            ok = read.whole(node, key, level);
            // The codec's own range is checked with the other options.
            options.level = static_cast<int>(std::clamp<long long>(level, -1, 1000));
            options.hasLevel = true;
        } else if (key == "resolution") {
            ok = read.number(node, key, options.resolution);
            options.hasResolution = true;
        } else {
            reason = lineOf(node) + "unknown key \"" + key + "\" in a [[watch]] table";
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    // Tested after the loop because it concerns several keys together. An empty text for in or out
    // counts as missing.
    if (folder.input.empty() || folder.output.empty() || (options.links.empty() && options.to.empty())) {
        reason = lineOf(table) + "a [[watch]] table needs in, out and link (or to)";
        return false;
    }
    return true;
}

}  // namespace

// Folders are appended to those already in `settings`, so pass one that holds none; otherwise the
// last test would also count the earlier ones.
bool readWatchConfig(const std::string& path, HotFolderSettings& settings, std::string& reason) {
    std::string text;
    if (!readText(path, text)) {
        reason = "the configuration file cannot be read";
        return false;
    }
    toml::table root;
    try {
        // The text is parsed from memory; `path` only names the source. TOML forbids the same key
        // twice in a table, so a duplicate ends here as a parse error and the loops never meet
        // one.
        root = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        reason = "line " + std::to_string(error.source().begin.line) + ": " + std::string(error.description());
        return false;
    }
    TableReader read(linkcore::pathFromUtf8(path).parent_path(), reason);
    for (auto&& [name, node] : root) {
        const std::string key(name.str());
        bool ok = false;
        if (key == "watch") {
            const toml::array* watches = node.as_array();
            // A single [watch] table is not an array and is refused here. The test for tables is
            // also what makes the unchecked as_table() below valid.
            ok = watches != nullptr && watches->is_array_of_tables() && !watches->empty();
            if (!ok) {
                reason = lineOf(node) + "watch must be written as [[watch]] tables";
                return false;
            }
            for (const toml::node& entry : *watches) {
                // A new folder for each table, so that no option carries over from one to the
                // next.
                WatchedFolder folder;
                if (!readWatchTable(*entry.as_table(), read, folder, reason)) {
                    return false;
                }
                settings.folders.push_back(folder);
            }
        } else if (key == "jobs") {
            long long jobs = 0;
            ok = read.whole(node, key, jobs);
            // The range is tested before the cast, since -1 would become a huge unsigned number.
            // `ok` comes first because after a wrong type `jobs` is still 0, and the range message
            // would replace the one about the type.
            if (ok && (jobs < 1 || jobs > 1024)) {
                reason = lineOf(node) + "jobs must be from 1 to 1024";
                return false;
            }
            settings.jobs = static_cast<unsigned>(jobs);
        } else if (key == "log") {
            ok = read.path(node, key, settings.logPath);
        } else if (key == "report") {
            ok = read.path(node, key, settings.reportPath);
        } else if (key == "quiet") {
            ok = read.flag(node, key, settings.quiet);
        } else {
            reason = lineOf(node) + "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    // Reached by valid TOML without a watch key, such as an empty file or one that only sets jobs.
    if (settings.folders.empty()) {
        reason = "the configuration file has no [[watch]] table";
        return false;
    }
    return true;
}

}  // namespace linkconvert
