// The check as one self-contained HTML page: styles and plots inline (SVG),
// no script, nothing fetched. Every text that comes from the profile is
// escaped, for the profile is hostile input.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CheckWriters.h"
#include "DisplayText.h"
#include "IccSignatures.h"
#include "MessageSink.h"

namespace linkinfo {

namespace {

using linkcore::formatted;

// Gives text that can go straight into markup. Apply it once to each text: a second pass would
// escape the ampersands of the first one's entities. shortened() takes the same two steps by
// itself, because it has to cut the text between them, so its result must not come through here
// either.
std::string escaped(const std::string& text) { return htmlEscaped(displayText(text)); }

// Goes into the page's style element as it stands. The v-... rules are picked by verdictHtml() and
// verdictParagraph(), which append the verdict's word to "v-"; a verdict word without a rule here
// would still show, but with no colours of its own.
const char* const kStyle = R"(
body{font-family:sans-serif;margin:16px 24px;color:#222;background:#fff;max-width:1180px}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:17px;border-bottom:1px solid #ccc;margin:26px 0 10px;padding-bottom:3px}
h3{font-size:14px;margin:14px 0 6px}
p{margin:4px 0}
table{border-collapse:collapse;font-size:13px}
td,th{border:1px solid #ddd;padding:2px 7px;text-align:left;vertical-align:top}
th{background:#f4f4f4}
td.n{text-align:right;font-family:monospace}
.plots,.swatches{display:flex;flex-wrap:wrap;gap:12px}
figure{margin:0;border:1px solid #e4e4e4;padding:4px}
figcaption{font-size:12px;text-align:center}
.swatch{border:1px solid #ccc;padding:6px;font-size:12px;width:214px}
.swatch .name{font-weight:bold;margin-bottom:4px}
.chips{display:flex;gap:6px;align-items:center}
.chip{width:52px;height:40px;border:1px solid #999}
.nums{font-family:monospace;font-size:11px;margin-top:4px;word-break:break-all}
.bad{color:#b00000;font-weight:bold}
.muted{color:#777}
.verdict{margin:6px 0;font-size:14px}
.v{display:inline-block;min-width:38px;text-align:center;padding:0 5px;margin-right:6px;border-radius:3px;
font-size:12px;font-weight:bold}
.v-good,.v-pass{background:#d8f0d0;color:#0a5a00}
.v-check{background:#fbeec2;color:#6e4a00}
.v-fail{background:#f6d0d0;color:#950000}
.v-info{background:#e4ebf5;color:#2a3d57}
.legend span{margin:0 6px;white-space:nowrap}
.labchip{display:inline-block;width:14px;height:14px;border:1px solid #999;margin-right:5px;vertical-align:middle}
)";

// A channel's colour in the plots and bars.
std::string channelColour(const std::string& name, std::size_t index) {
    // The match is exact, case included, and a name found here wins over the palette. Whatever
    // comes back is one of the constants in this function, never profile text, so callers put it
    // into attributes unescaped.
    static const std::pair<const char*, const char*> named[] = {
        {"C", "#00a6e2"}, {"M", "#e2007a"}, {"Y", "#e0c000"}, {"K", "#222222"}, {"R", "#d62728"},
        {"G", "#2ca02c"}, {"B", "#1f5fd4"}, {"L*", "#555555"}, {"a*", "#c2185b"}, {"b*", "#e69500"},
        {"grey", "#666666"}};
    for (const auto& entry : named) {
        if (name == entry.first) {
            return entry.second;
        }
    }
    static const char* const palette[] = {"#ff7f0e", "#9467bd", "#8c564b", "#17becf", "#bcbd22", "#7f7f7f",
                                          "#e377c2", "#2ca02c"};
    // The index is the channel's place among all channels, named ones counted too: a fifth channel
    // after C, M, Y and K has index 4 and gets #bcbd22. Past the eight entries the colours repeat,
    // so index 9 gives 9 % 8 = 1, #9467bd.
    return palette[index % (sizeof(palette) / sizeof(palette[0]))];
}

// One line of a plot, its points joined in the order they stand. plotSvgOnly() writes colour and
// dash into attributes without escaping, so they may come from constants of the code and not from
// the profile.
struct Series {
    std::string colour;
    std::string dash;  // SVG stroke-dasharray, empty for a solid line
    std::vector<std::pair<double, double>> points;  // x, y in 0..100
};

// The outer size in pixels, margins included. Both sides must stay larger than the margins below
// added together, or the scale of plotX() and plotY() turns negative.
struct PlotSize {
    int width;
    int height;
};
// Less the margins, 230 - 34 - 14 = 182 by 170 - 8 - 24 = 138 pixels are left to draw in; the wide
// plot has 412 by 228.
constexpr PlotSize kSmallPlot{230, 170};
constexpr PlotSize kWidePlot{460, 260};
// The left and bottom margins hold the tick numbers, which plotSvgOnly() sets 3 pixels left of the
// frame and 13 below it. Narrower ones would cut the numbers off.
constexpr int kLeft = 34;
constexpr int kRight = 14;
constexpr int kTop = 8;
constexpr int kBottom = 24;

// Maps 0..100 to the span between the side margins: in the small plot 50 lands at 34 + 50 * 182 /
// 100 = 125.
double plotX(const PlotSize& size, double x) { return kLeft + x * (size.width - kLeft - kRight) / 100.0; }
// SVG counts y downwards, so the value is taken from the bottom edge: in the small plot 0 lands at
// 146 and 100 at 8, which is kTop. Nothing is clamped, so a value outside 0..100 is drawn outside
// the frame unless the caller limits it.
double plotY(const PlotSize& size, double y) { return size.height - kBottom - y * (size.height - kTop - kBottom) / 100.0; }

// A plot of 0..100 against 0..100, with a red ring at `marker` when given.
std::string plotSvgOnly(const PlotSize& size, const std::vector<Series>& series, double strokeWidth = 1.6,
                        const std::pair<double, double>* marker = nullptr) {
    const auto x = [&](double v) { return plotX(size, v); };
    const auto y = [&](double v) { return plotY(size, v); };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size.width) +
                      "\" height=\"" + std::to_string(size.height) + "\" viewBox=\"0 0 " +
                      std::to_string(size.width) + " " + std::to_string(size.height) + "\">";
    svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#fff\"/>";
    // The ticks are percentages like the data and go through the same x() and y(), so the grid
    // stays in step with the lines when a size or a margin changes.
    for (int tick = 0; tick <= 100; tick += 25) {
        svg += formatted("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e6e6e6\"/>", x(0), y(tick),
                         x(100), y(tick));
        svg += formatted("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e6e6e6\"/>", x(tick), y(0),
                         x(tick), y(100));
        // Lines are drawn at each 25, numbers at 0, 50 and 100.
        if (tick % 50 == 0) {
            svg += formatted("<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"end\" fill=\"#666\">%d</text>",
                             x(0) - 3, y(tick) + 3, tick);
            svg += formatted(
                "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"middle\" fill=\"#666\">%d</text>",
                x(tick), y(0) + 13, tick);
        }
    }
    // A rect needs its top left corner and positive sides. As y runs downwards, the top is y(100)
    // and the height y(0) - y(100).
    svg += formatted("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#999\"/>",
                     x(0), y(100), x(100) - x(0), y(0) - y(100));
    // Later lines are painted over earlier ones, so a caller puts a guide line first. A series
    // without points gives an empty polyline, which draws nothing.
    for (const Series& line : series) {
        svg += formatted("<polyline fill=\"none\" stroke-width=\"%.1f\" stroke=\"", strokeWidth) + line.colour + "\"";
        if (!line.dash.empty()) {
            svg += " stroke-dasharray=\"" + line.dash + "\"";
        }
        svg += " points=\"";
        for (const auto& point : line.points) {
            svg += formatted("%.1f,%.1f ", x(point.first), y(point.second));
        }
        svg += "\"/>";
    }
    // Comes after the lines so that the ring stays on top of them. The pointer is read during this
    // call and not kept, so the address of a local will do.
    if (marker != nullptr) {
        svg += formatted("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"none\" stroke=\"#d00\" stroke-width=\"2\"/>",
                         x(marker->first), y(marker->second));
    }
    return svg + "</svg>";
}

// The caption is inserted as markup, which lets curvePlot() put a span into it; any profile text
// in it must be escaped by the caller.
std::string plotSvg(const std::vector<Series>& series, const std::string& caption,
                    const std::pair<double, double>* marker = nullptr) {
    return "<figure>" + plotSvgOnly(kSmallPlot, series, 1.6, marker) + "<figcaption>" + caption +
           "</figcaption></figure>\n";
}

// At most this many points of a curve are drawn; every entry still counts
// for the turns, which are marked.
constexpr std::size_t kMaxCurvePoints = 512;

// Draws one curve, thinned when it is long, and rings its turn if it has one. An empty curve
// leaves a plot with grid and frame but no line.
std::string curvePlot(const linkcore::LinkCheck& check, const linkcore::CheckedCurve& curve) {
    Series line;
    // The channel number indexes the names of the curve's own side, so it must be below their
    // count; nothing here checks it.
    const std::vector<std::string>& names = curve.output ? check.outputNames : check.inputNames;
    line.colour = channelColour(names[static_cast<std::size_t>(curve.channel)], static_cast<std::size_t>(curve.channel));
    const std::size_t count = curve.values.size();
    // Division rounded up: 1000 entries give (1000 + 511) / 512 = 2, so entries 0, 2, ... 998 are
    // drawn. Rounded down the stride would be 1, and all 1000 would be.
    const std::size_t stride = count > kMaxCurvePoints ? (count + kMaxCurvePoints - 1) / kMaxCurvePoints : 1;
    // A polyline needs two points to show, so the single value is drawn as a level line across the
    // plot.
    if (count == 1) {  // one value everywhere
        const double y = linkcore::percentOf16(curve.values[0]);
        line.points = {{0.0, y}, {100.0, y}};
    }
    for (std::size_t i = 0; count > 1 && i < count; i += stride) {
        line.points.emplace_back(curvePosition(curve, i), linkcore::percentOf16(curve.values[i]));
    }
    // Adds the last entry when the stride steps over it, so that the line reaches the right edge:
    // with 1000 entries and stride 2, 999 % 2 is 1 and entry 999 is added at 100. The test for
    // count > 1 comes first because count - 1 would wrap round for an empty curve.
    if (count > 1 && (count - 1) % stride != 0) {
        line.points.emplace_back(100.0, linkcore::percentOf16(curve.values[count - 1]));
    }
    std::string caption = escaped(curveName(check, curve)) + formatted(", %u entries", static_cast<unsigned>(count));
    // The ring is placed from the entry itself, not from the thinned points, for the stride may
    // have skipped it. turnEntry is read just when there are turns.
    if (curve.turns > 0) {
        const std::pair<double, double> turn{curvePosition(curve, curve.turnEntry),
                                             linkcore::percentOf16(curve.values[curve.turnEntry])};
        caption += formatted(" <span class=\"bad\">turns at entry %u</span>", static_cast<unsigned>(curve.turnEntry));
        return plotSvg({line}, caption, &turn);
    }
    return plotSvg({line}, caption);
}

// Both arguments are markup already and are not escaped here, since values carry arrows, spans and
// the text of nodeText(). Callers escape what comes from the profile.
std::string headerRow(const std::string& name, const std::string& value) {
    return "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
}

// Long texts of the profile cut to about kShortChars characters in the
// tables, the whole text a hover away (title).
constexpr std::size_t kShortChars = 60;

// Returns escaped markup. The cut is made on the readable text before escaping, so it can split
// neither an entity nor a UTF-8 character.
std::string shortened(const std::string& text) {
    const std::string shown = displayText(text);
    std::size_t characters = 0;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // In UTF-8 the bytes after a character's first have the form 10xxxxxx. An e with acute
        // accent is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not.
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80) {  // a character starts here
            // Remembers where the 60th character starts, so that 59 are kept and the ellipsis
            // makes 60.
            if (characters == kShortChars - 1) {
                cut = i;
            }
            ++characters;
        }
    }
    // A text of exactly 60 characters is shown whole, though a cut was noted for it. Beyond this
    // point there are at least 61, so cut has been set.
    if (characters <= kShortChars) {
        return htmlEscaped(shown);
    }
    std::string head = shown.substr(0, cut);
    // Keeps the ellipsis close to the last word when the cut falls after a space.
    while (!head.empty() && head.back() == ' ') {
        head.pop_back();
    }
    // The whole text sits inside a quoted attribute, so htmlEscaped() has to cover the double
    // quote as well as the angle brackets.
    return "<span title=\"" + htmlEscaped(shown) + "\">" + htmlEscaped(head) + "&hellip;</span>";
}

// "<span class="v v-good">good</span> no ink where the paper is white"
std::string verdictHtml(const linkcore::Verdict& verdict) {
    // The word serves as both the CSS class and the visible label. It depends on the status alone,
    // so unlike the verdict's text it is not escaped.
    const std::string word = linkcore::verdictWord(verdict.status);
    return "<span class=\"v v-" + word + "\">" + word + "</span>" + escaped(verdict.text);
}

// The form of a verdict that stands under a heading. The figure, when given, is set in bold before
// the text and is not escaped, so callers pass fixed words such as "Darkest".
std::string verdictParagraph(const linkcore::Verdict& verdict, const std::string& figure = std::string()) {
    const std::string word = linkcore::verdictWord(verdict.status);
    return "<p class=\"verdict\"><span class=\"v v-" + word + "\">" + word + "</span>" +
           (figure.empty() ? std::string() : "<b>" + figure + ":</b> ") + escaped(verdict.text) + "</p>\n";
}

std::string headerTable(const linkcore::LinkCheck& check) {
    const auto& bytes = check.header.bytes();
    // ICC numbers are big-endian: the bytes 07 E8 give 0x07E8, which is 2024. The offsets used in
    // this table are byte positions in the profile header.
    const auto word16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]); };
    std::string rows;
    rows += headerRow("File", escaped(check.name));
    // Not wrapped in escaped(), since shortened() returns finished markup.
    rows += headerRow("Description", shortened(check.record.description));
    rows += headerRow("Class", escaped(signatureName(check.header.wordAt(12))));
    rows += headerRow("Colour spaces", escaped(signatureName(check.inputSpace)) + " &rarr; " +
                                           escaped(signatureName(check.outputSpace)) +
                                           formatted(" (%d inputs, %d outputs)", check.inputChannels,
                                                     check.outputChannels));
    // The major version is a whole byte, the minor and the bug fix version share the next as its
    // two halves: 04 30 reads as 4.3.0.
    rows += headerRow("Version", formatted("%u.%u.%u", static_cast<unsigned>(bytes[8]),
                                           static_cast<unsigned>(bytes[9] >> 4), static_cast<unsigned>(bytes[9] & 15)));
    // Six 16-bit numbers from byte 24 on: year, month, day, hour, minute, second. They are printed
    // as stored without a range check, so a header with zeros there shows 0000-00-00 00:00:00.
    rows += headerRow("Created", formatted("%04u-%02u-%02u %02u:%02u:%02u", word16(24), word16(26), word16(28),
                                           word16(30), word16(32), word16(34)));
    rows += headerRow("Rendering intent", escaped(intentName(check.header.wordAt(64))));
    rows += headerRow("Creator, CMM", escaped(signatureName(check.header.wordAt(80))) + ", " +
                                          escaped(signatureName(check.header.wordAt(4))));
    // An ID that is not set gets no row, rather than a row of zeros.
    if (linkcore::isSet(check.record.profileId)) {
        rows += headerRow("Profile ID", linkcore::hexOf(check.record.profileId));
    }
    rows += headerRow("Tables", escaped(tableTypeName(check.tableType)) +
                                    formatted(", %d grid points, input curves of %u entries, output curves of %u "
                                              "entries",
                                              check.gridPoints, check.inputEntries, check.outputEntries));
    return "<table>\n" + rows + "</table>\n";
}

std::string recordSection(const linkcore::LinkCheck& check) {
    const linkcore::ProfileRecord& record = check.record;
    std::string html = "<h2>Source and destination</h2>\n<table>\n";
    html += headerRow("Description", shortened(record.description));
    html += headerRow("Copyright", shortened(record.copyright));
    html += "</table>\n";
    if (record.sequence.empty()) {
        return html + "<p class=\"muted\">The link records no profile sequence.</p>\n";
    }
    html += "<h3>Profile sequence</h3>\n<table>\n<tr><th></th><th>Description</th><th>Maker</th><th>Model</th>"
            "<th>Technology</th><th>Profile ID</th></tr>\n";
    for (std::size_t i = 0; i < record.sequence.size(); ++i) {
        const linkcore::SequenceEntry& entry = record.sequence[i];
        // The first test wins, so a sequence of one entry is called the source. Three entries read
        // source, 2, destination.
        const std::string role = i == 0 ? "source" : i + 1 == record.sequence.size() ? "destination"
                                                                                     : std::to_string(i + 1);
        // Joins a signature and its text with a space, either of which may be missing: signature 0
        // counts as none, and with both missing the cell stays empty. The technology has no text
        // of its own and passes "".
        const auto named = [](std::uint32_t signature, const std::string& text) {
            std::string shown = signature != 0 ? escaped(signatureName(signature)) : std::string();
            if (!text.empty()) {
                shown += (shown.empty() ? "" : " ") + shortened(text);
            }
            return shown;
        };
        const std::string id = linkcore::isSet(entry.profileId) ? linkcore::hexOf(entry.profileId) : std::string();
        html += "<tr><td>" + role + "</td><td>" + shortened(entry.description) + "</td><td>" +
                named(entry.manufacturer, entry.manufacturerText) + "</td><td>" + named(entry.model, entry.modelText) +
                "</td><td>" + named(entry.technology, "") + "</td><td class=\"n\">" + id + "</td></tr>\n";
    }
    return html + "</table>\n";
}

std::string cssColour(unsigned r, unsigned g, unsigned b) { return formatted("rgb(%u,%u,%u)", r, g, b); }

// A filled chip, or nothing when the samples are no colour a browser shows.
std::string chip(std::uint32_t space, const std::vector<std::uint8_t>& samples) {
    // Both the space and the count are tested, so the samples read below exist even if the two
    // disagree. The empty result for other spaces is what swatch() goes by when it decides on the
    // arrow.
    if (space == linkcore::makeSignature("RGB ") && samples.size() == 3) {
        return "<div class=\"chip\" style=\"background:" + cssColour(samples[0], samples[1], samples[2]) + "\"></div>";
    }
    // The one sample serves as red, green and blue, which gives a neutral.
    if (space == linkcore::makeSignature("GRAY") && samples.size() == 1) {
        return "<div class=\"chip\" style=\"background:" + cssColour(samples[0], samples[0], samples[0]) + "\"></div>";
    }
    return std::string();
}

// Ink amounts as bars, one per channel.
std::string inkBars(const linkcore::LinkCheck& check, const linkcore::CheckedColour& colour) {
    const int rowHeight = 11;
    // One row of 11 pixels for each output: four inks make an image 4 * 11 + 2 = 46 pixels high.
    // outputNames must have at least as many entries as output8.
    const std::size_t n = colour.output8.size();
    std::string svg = formatted("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"184\" height=\"%u\">",
                                static_cast<unsigned>(n * static_cast<std::size_t>(rowHeight) + 2));
    for (std::size_t c = 0; c < n; ++c) {
        const double percent = linkcore::percentOf16(wideOutput(colour, c));
        const double y = static_cast<double>(c * static_cast<std::size_t>(rowHeight));
        // The escaped name is a temporary, but it lives until the whole statement ends, so its
        // c_str() stays valid while formatted() reads it.
        svg += formatted("<text x=\"0\" y=\"%.0f\" font-size=\"10\">%s</text>", y + 9,
                         escaped(check.outputNames[c]).c_str());
        svg += formatted("<rect x=\"22\" y=\"%.0f\" width=\"110\" height=\"8\" fill=\"#eee\"/>", y + 2);
        // The grey track above is 110 pixels wide and stands for 100 %, hence the factor 1.1: an
        // ink of 40 % is a bar of 44 pixels. It must be drawn after the track, which would cover
        // it.
        svg += formatted("<rect x=\"22\" y=\"%.0f\" width=\"%.1f\" height=\"8\" fill=\"%s\"/>", y + 2, percent * 1.1,
                         channelColour(check.outputNames[c], c).c_str());
        svg += formatted("<text x=\"136\" y=\"%.0f\" font-size=\"10\">%.1f %%</text>", y + 9, percent);
    }
    return svg + "</svg>";
}

// std::to_string takes the byte as an int, so a sample of 65 prints as 65; appended directly it
// would come out as the character A.
std::string numbers(const std::vector<std::uint8_t>& samples) {
    std::string text;
    for (std::uint8_t s : samples) {
        text += (text.empty() ? "" : " ") + std::to_string(s);
    }
    return text;
}

std::string swatch(const linkcore::LinkCheck& check, const linkcore::CheckedColour& colour) {
    std::string html = "<div class=\"swatch\"><div class=\"name\">" + escaped(colour.name) + "</div>";
    const std::string input = chip(check.inputSpace, colour.input);
    // Stays empty for CMYK and for Lab. For Lab outputs the block below fills it with a CIELab
    // colour instead.
    std::string output = chip(check.outputSpace, colour.output8);
    const linkcore::LabValue lab = linkcore::labOfColour(check, colour);
    if (check.labOutputs()) {
        // CSS's lab() is CIELab under D50, as the profile connection space is.
        output = formatted("<div class=\"chip\" style=\"background:lab(%.1f %.1f %.1f)\"></div>", linkcore::tenths(lab.L),
                           linkcore::tenths(lab.a), linkcore::tenths(lab.b));
    }
    // The arrow needs a chip on both sides: a CMYK to RGB link shows the output chip alone. With
    // neither chip the row is left out.
    if (!input.empty() || !output.empty()) {
        html += "<div class=\"chips\">" + input + (input.empty() || output.empty() ? "" : "<span>&rarr;</span>") +
                output + "</div>";
    }
    if (inkOutputs(check)) {
        html += inkBars(check, colour);
    }
    html += "<div class=\"nums\">in " + numbers(colour.input) + "<br>out " + numbers(colour.output8);
    // The 16-bit line appears when the colour carries such samples; otherwise the 8-bit numbers
    // above are all there is.
    if (!colour.output16.empty()) {
        std::string wide;
        for (std::uint16_t v : colour.output16) {
            wide += (wide.empty() ? "" : " ") + std::to_string(v);
        }
        html += "<br>16-bit " + wide;
    }
    if (check.labOutputs()) {
        html += "<br>" + escaped(linkcore::labText(lab));
    }
    return html + "</div></div>\n";
}

// Writes a grid point twice, as indices in square brackets and as named positions in percent, so
// node {3, 0} begins "[3, 0] (". It needs a name for each index of the node. The names are escaped
// here, so the result goes into a cell as it is.
std::string nodeText(const linkcore::LinkCheck& check, const std::vector<int>& node) {
    std::string indices;
    std::string positions;
    for (std::size_t a = 0; a < node.size(); ++a) {
        indices += (a == 0 ? "" : ", ") + std::to_string(node[a]);
        positions += formatted("%s%s %.1f %%", a == 0 ? "" : ", ", escaped(check.inputNames[a]).c_str(),
                               gridPosition(check, node[a]));
    }
    return "[" + indices + "] (" + positions + ")";
}

// One ramp's outputs in one plot: how the channels balance along the
// neutral ramp. Lab outputs show L* on its scale and a*, b* around the
// middle line, where a neutral stays.
std::string greyBalanceChart(const linkcore::LinkCheck& check, const linkcore::CheckedRamp& ramp,
                             const linkcore::Verdict& verdict) {
    const bool lab = check.labOutputs();
    std::vector<Series> lines;
    // The dashed line marks where a* and b* are 0. It goes in first so that the channels are
    // painted over it.
    if (lab) {
        Series neutral;
        neutral.colour = "#bbbbbb";
        neutral.dash = "4 3";
        neutral.points = {{0.0, 50.0}, {100.0, 50.0}};
        lines.push_back(neutral);
    }
    std::string legend;
    for (std::size_t c = 0; c < check.outputNames.size(); ++c) {
        Series line;
        line.colour = channelColour(check.outputNames[c], c);
        for (const linkcore::CheckedColour& step : ramp.steps) {
            double y = linkcore::percentOf16(wideOutput(step, c));
            if (lab) {
                const linkcore::LabValue value = linkcore::labOfColour(check, step);
                // Expects the outputs in the order L*, a*, b*. L* already runs 0..100; a* and b*
                // are shifted by 50, so an a* of -20 is drawn at 30.
                y = c == 0 ? value.L : 50.0 + (c == 1 ? value.a : value.b);
                // plotY() does not clamp, so this does: an a* of 80 would come to 130, outside the
                // frame, and is held at the top edge instead.
                y = std::min(100.0, std::max(0.0, y));
            }
            line.points.emplace_back(step.percent, y);
        }
        // Takes the line's colour so that the legend matches the plot. It has to come before the
        // move below, which leaves the line's strings unspecified.
        legend += "<span style=\"color:" + line.colour + "\">&#9632; " + escaped(check.outputNames[c]) + "</span>";
        lines.push_back(std::move(line));
    }
    std::string caption = "<b>" + escaped(ramp.name) + "</b>: " +
                          (lab ? std::string("L* 0..100; a*, b* with 0 on the middle line, &plusmn;50 at the edges")
                               : std::string("every output channel in percent of its scale")) +
                          "<br><span class=\"legend\">" + legend + "</span>";
    return "<figure class=\"grey-balance\">" + plotSvgOnly(kWidePlot, lines, 2.2) + "<figcaption>" + caption +
           "</figcaption>" + verdictParagraph(verdict) + "</figure>\n";
}

// A link of one input drawn whole: every output channel against the input's
// amount, all 256 of its 8-bit values, in one plot.
std::string greyCurvesSection(const linkcore::LinkCheck& check) {
    const linkcore::GreyCurves& curves = check.greyCurves;
    // For any other link the section vanishes with its heading, so reportHtml() can append the
    // result without a test of its own.
    if (!curves.applies) {
        return "";
    }
    std::vector<Series> lines;
    std::string legend;
    for (std::size_t c = 0; c < curves.outputs.size(); ++c) {
        Series line;
        line.colour = channelColour(check.outputNames[c], c);
        for (std::size_t a = 0; a < curves.outputs[c].size(); ++a) {
            // The index is the input's 8-bit amount scaled to percent: 51 lands at 20 and 255 at
            // 100, the right edge.
            line.points.emplace_back(static_cast<double>(a) * 100.0 / 255.0,
                                     linkcore::percentOf16(curves.outputs[c][a]));
        }
        legend += "<span style=\"color:" + line.colour + "\">&#9632; " + escaped(check.outputNames[c]) + "</span>";
        lines.push_back(std::move(line));
    }
    return "<h2>The link's curves</h2>\n<p>A link of one input is a curve for each output: every output channel "
           "at each of the input's 256 values (" +
           escaped(rampDirection(check)) + "), in percent of its scale.</p>\n<figure class=\"grey-curves\">" +
           plotSvgOnly(kWidePlot, lines, 1.8) + "<figcaption><span class=\"legend\">" + legend +
           "</span></figcaption></figure>\n";
}

std::string rampSection(const linkcore::LinkCheck& check, const linkcore::LinkVerdicts& verdicts) {
    std::string html = "<h2>Neutral ramps: grey balance</h2>\n<p>Each plot is one ramp, every output channel against "
                       "the ramp's step (" +
                       escaped(rampDirection(check)) +
                       "). How the channels stand to one another along it is the link's grey balance; each "
                       "step should be at least as dark as the one before.</p>\n<div class=\"plots\">\n";
    // verdicts.ramps runs parallel to check.ramps: the same index must mean the same ramp, here
    // and in summary().
    for (std::size_t r = 0; r < check.ramps.size(); ++r) {
        html += greyBalanceChart(check, check.ramps[r], verdicts.ramps[r]);
    }
    return html + "</div>\n";
}

std::string coverageSection(const linkcore::LinkCheck& check, const linkcore::LinkVerdicts& verdicts,
                            const linkcore::CheckLimits& limits) {
    const linkcore::CoverageCheck& coverage = check.coverage;
    std::string html = "<h2>Total area coverage</h2>\n";
    if (!coverage.applies) {
        html += "<p class=\"muted\">Not applicable: the link has fewer than 4 ink outputs.</p>\n";
        // Where a limit was set, its verdict is shown even though coverage does not apply, so that
        // the limit does not go unanswered.
        return html + (limits.hasCoverageLimit ? verdictParagraph(verdicts.coverage) : std::string());
    }
    html += formatted("<p>Maximum: <b>%.2f %%</b> (the sum of every output channel: the most ink any colour puts "
                      "on the paper, which the press limits).</p>\n",
                      coverage.maximumPercent());
    html += verdictParagraph(verdicts.coverage) + "<table>\n";
    std::string inks;
    // Lists the ink amounts at the grid point with the highest sum, channel by channel in the
    // order of outputNames.
    for (std::size_t c = 0; c < coverage.gridOutput.size(); ++c) {
        inks += formatted("%s%s %.1f %%", c == 0 ? "" : ", ", escaped(check.outputNames[c]).c_str(),
                          linkcore::percentOf16(coverage.gridOutput[c]));
    }
    html += headerRow("On the grid", formatted("%.2f %% at grid point ", coverage.gridPercent()) +
                                         nodeText(check, coverage.gridNode) + ": " + inks);
    // A negative ramp means there is no ramp figure to show. The test has to come before the
    // casts, for -1 as a size_t would be a huge index; step is read on the strength of the same
    // test.
    if (coverage.ramp >= 0) {
        const linkcore::CheckedRamp& ramp = check.ramps[static_cast<std::size_t>(coverage.ramp)];
        const linkcore::CheckedColour& step = ramp.steps[static_cast<std::size_t>(coverage.step)];
        html += headerRow("On the ramps", formatted("%.2f %% at ", coverage.rampPercent()) + escaped(ramp.name) +
                                              formatted(" %d %% (input ", step.percent) + numbers(step.input) + ")");
    }
    return html + "</table>\n";
}

std::string kSection(const linkcore::LinkCheck& check, const linkcore::LinkVerdicts& verdicts) {
    const linkcore::KPreservationCheck& k = check.kPreservation;
    std::string html = "<h2>K preservation</h2>\n";
    if (!k.applies) {
        return html + "<p class=\"muted\">Not applicable: not a CMYK to CMYK or grey to CMYK link.</p>\n";
    }
    html += verdictParagraph(verdicts.kPreservation);
    // Both wordings hold exactly one %.2f, so the single argument fits whichever is chosen. The
    // paragraph is left open here: the place of the maximum may follow, and the tolerance closes
    // it.
    html += std::string("<p>") +
            formatted(k.fromGrey ? "The largest C, M or Y that any grey (every 8-bit grey) gets is <b>%.2f %%</b>"
                                 : "The largest C, M or Y that any input of K alone (every 8-bit K, C = M = Y = 0) "
                                   "gets is <b>%.2f %%</b>",
                      k.largestPercent());
    // A negative channel means there is no output to name, and the sentence goes straight on to
    // the tolerance.
    if (k.channel >= 0) {
        const std::string name = escaped(check.outputNames[static_cast<std::size_t>(k.channel)]);
        // inputK counts the amount of black, while a grey input counts light, so the input is
        // shown as 255 - inputK: an inputK of 51 reads as grey 20.0 %, input 204. For a CMYK
        // source the same value reads as K 51, 20.0 %.
        html += k.fromGrey ? formatted(" (%s, at grey %.1f %%, input %u)", name.c_str(), k.inputK * 100.0 / 255.0,
                                       255U - k.inputK)
                           : formatted(" (%s, at K %u, %.1f %%)", name.c_str(), static_cast<unsigned>(k.inputK),
                                       k.inputK * 100.0 / 255.0);
    }
    return html + formatted("; the tolerance is %.1f %%.</p>\n", linkcore::KPreservationCheck::kTolerancePercent);
}

std::string smoothnessSection(const linkcore::LinkCheck& check, const linkcore::LinkVerdicts& verdicts) {
    std::string html = "<h2>Smoothness</h2>\n<h3>Largest step between neighbouring grid points</h3>\n"
                       "<p>How far one output moves between two neighbouring points of the link's grid, output "
                       "curves applied: 100 % is from none to full between neighbours. Steep steps are usual at "
                       "the gamut edge and where black generation sets in, and show as hard edges in smooth "
                       "gradients.</p>\n" +
                       verdictParagraph(verdicts.gridSteps) +
                       "<table>\n<tr><th>Output</th><th>Step</th><th>From grid point</th><th>Along</th></tr>\n";
    for (const linkcore::GridStep& step : check.gridSteps) {
        html += "<tr><td>" + escaped(check.outputNames[static_cast<std::size_t>(step.channel)]) + "</td>" +
                formatted("<td class=\"n\">%.2f %%</td>", step.percent());
        // No axis means no pair of grid points to point at, so node is not read. The two empty
        // cells keep the row at four columns.
        if (step.axis < 0) {
            html += "<td></td><td></td></tr>\n";
            continue;
        }
        html += "<td>" + nodeText(check, step.node) + "</td><td>" +
                escaped(check.inputNames[static_cast<std::size_t>(step.axis)]) + "</td></tr>\n";
    }
    html += "</table>\n<h3>Curves that are not monotonic</h3>\n" + verdictParagraph(verdicts.curves);
    std::string rows;
    // The loop runs over the addresses of the two lists, input side first, so neither list is
    // copied.
    for (const auto* side : {&check.inputCurves, &check.outputCurves}) {
        for (const linkcore::CheckedCurve& curve : *side) {
            if (curve.turns > 0) {
                // turnEntry is where the first turn lies, given as entry, curve length and
                // position in percent; turns is how many there are.
                rows += "<tr><td>" + escaped(curveName(check, curve)) +
                        formatted("</td><td class=\"n\">%u of %u (%.1f %%)</td><td class=\"n\">%d</td></tr>\n",
                                  static_cast<unsigned>(curve.turnEntry),
                                  static_cast<unsigned>(curve.values.size()), curvePosition(curve, curve.turnEntry),
                                  curve.turns);
            }
        }
    }
    // With no turning curve the verdict stands alone, without an empty table under it.
    if (rows.empty()) {
        return html;
    }
    return html + "<table>\n<tr><th>Curve</th><th>First turn at entry</th><th>Turns</th></tr>\n" + rows +
           "</table>\n";
}

// A small chip of a CIELab colour (CSS's lab() is CIELab under D50, as the
// profile connection space is).
std::string labChip(const linkcore::LabValue& lab) {
    // The span has no content, so its size comes from the labchip rule in kStyle; without that
    // rule it would not be seen.
    return formatted("<span class=\"labchip\" style=\"background:lab(%.1f %.1f %.1f)\"></span>", lab.L, lab.a, lab.b);
}

// Takes a reference, so the caller must have checked that a comparison was made. The verdict is
// judged from the same accuracy as the one in summary(), which keeps the two alike.
std::string accuracySection(const linkcore::LinkCheck& check, const linkprofiles::LinkAccuracy& accuracy) {
    std::string html = "<h2>Against the profiles</h2>\n<p>The link through the engine's 16-bit path against the "
                       "profiles' own transform evaluated in floating point, both made CIELab through the "
                       "destination profile and compared by CIEDE2000 (about 1 is a difference just seen side "
                       "by side): on a regular grid of the source space, on the link's grid points, and on the "
                       "centres of its cells, where interpolation strays furthest.</p>\n" +
                       verdictParagraph(linkprofiles::judgeAccuracy(accuracy)) + "<table>\n";
    html += headerRow("Source", escaped(accuracy.source));
    html += headerRow("Destination", escaped(accuracy.destination));
    html += headerRow("Recipe", escaped(linkprofiles::describe(accuracy.recipe)));
    html += "</table>\n<h3>Colour difference (dE2000)</h3>\n<table>\n<tr><th>Colours</th><th>Count</th>"
            "<th>Mean</th><th>95th percentile</th><th>Largest</th></tr>\n";
    // Each entry pairs a label with a pointer to its set. The pointer is followed unchecked, so it
    // must not be null; the same goes for worstColours() below.
    for (const auto& named : accuracySets(accuracy)) {
        const linkprofiles::AccuracySet& set = *named.second;
        // The conversions are printf's, so the count is cast to the unsigned long that %lu
        // expects.
        html += "<tr><td>" + escaped(named.first) +
                formatted("</td><td class=\"n\">%lu</td><td class=\"n\">%.2f</td><td class=\"n\">%.2f</td>"
                          "<td class=\"n\">%.2f</td></tr>\n",
                          static_cast<unsigned long>(set.colours), set.mean, set.p95, set.max);
    }
    html += "</table>\n<h3>Worst colours</h3>\n<table>\n<tr><th>dE2000</th><th>Among</th><th>Input</th>"
            "<th>Link</th><th>Profiles</th></tr>\n";
    for (const auto& worst : worstColours(accuracy)) {
        const linkprofiles::ComparedColour& colour = *worst.second;
        // The input and the link's result are turned into fractions before deviceText() prints
        // them. The reference goes in directly, so it must already be in that form.
        html += formatted("<tr><td class=\"n\">%.2f</td><td>", colour.deltaE) + escaped(worst.first) + "</td><td>" +
                escaped(deviceText(check.inputSpace, check.inputNames, fractionsOf(colour.input))) + "</td><td>" +
                labChip(colour.linkLab) +
                escaped(deviceText(check.outputSpace, check.outputNames, fractionsOf(colour.link))) + "</td><td>" +
                labChip(colour.referenceLab) +
                escaped(deviceText(check.outputSpace, check.outputNames, colour.reference)) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// Every verdict at a glance, in the order of the sections below.
std::string summary(const linkcore::LinkCheck& check, const linkcore::LinkVerdicts& verdicts,
                    const linkprofiles::LinkAccuracy* accuracy) {
    // The figure goes in as markup, which is why the ramp's name is escaped below before it is
    // passed.
    const auto row = [](const std::string& figure, const linkcore::Verdict& verdict) {
        return "<tr><th>" + figure + "</th><td>" + verdictHtml(verdict) + "</td></tr>\n";
    };
    std::string rows = row("Paper white", verdicts.paperWhite) + row("Darkest", verdicts.darkest);
    for (std::size_t r = 0; r < check.ramps.size(); ++r) {
        rows += row("Ramp " + escaped(check.ramps[r].name), verdicts.ramps[r]);
    }
    rows += row("Total area coverage", verdicts.coverage);
    // The row is left out when the check does not apply, while kSection() still says so in words.
    // The coverage row above is there for each link.
    if (check.kPreservation.applies) {
        rows += row(check.kPreservation.fromGrey ? "Grey stays K only" : "K only stays K only",
                    verdicts.kPreservation);
    }
    rows += row("Grid steps", verdicts.gridSteps) + row("Curves", verdicts.curves);
    if (accuracy != nullptr) {
        rows += row("Against the profiles", linkprofiles::judgeAccuracy(*accuracy));
    }
    return "<h2>Verdicts</h2>\n<table class=\"summary\">\n" + rows + "</table>\n";
}

}  // namespace

// Builds the whole page in memory by appending one section after another; the sections return
// strings and share no state, so their order here is the order on the page. A null accuracy means
// no comparison with the profiles was made, and both its summary row and its section are left out.
std::string reportHtml(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits,
                       const linkprofiles::LinkAccuracy* accuracy) {
    // Judged once and handed to the summary and the sections alike, so that a figure cannot get
    // two different verdicts on one page.
    const linkcore::LinkVerdicts verdicts = linkcore::judgeLink(check, limits);
    // The charset must be UTF-8, which is how shortened() counts and cuts the texts. The name is
    // escaped here as in the body, for a title can be closed early by markup too.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Device link: " +
                       escaped(check.name) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>Device link report</h1>\n<p>" + escaped(check.name) + "</p>\n";
    html += summary(check, verdicts, accuracy);
    html += "<h2>Header</h2>\n" + headerTable(check);
    html += recordSection(check);
    html += "<h2>Key colours</h2>\n<div class=\"swatches\">\n";
    for (const linkcore::CheckedColour& colour : check.keyColours) {
        html += swatch(check, colour);
    }
    // The two verdicts on the key colours stand below the swatches, outside their flex box, which
    // would otherwise lay them out as further swatches.
    html += "</div>\n" + verdictParagraph(verdicts.paperWhite, "Paper white") +
            verdictParagraph(verdicts.darkest, "Darkest");
    html += rampSection(check, verdicts);
    html += greyCurvesSection(check);
    html += coverageSection(check, verdicts, limits);
    html += kSection(check, verdicts);
    html += smoothnessSection(check, verdicts);
    if (accuracy != nullptr) {
        html += accuracySection(check, *accuracy);
    }
    // Each curve is plotted here, turning or not; the table in smoothnessSection() lists just
    // those that turn.
    html += "<h2>Curves</h2>\n<h3>Input curves</h3>\n<div class=\"plots\">\n";
    for (const linkcore::CheckedCurve& curve : check.inputCurves) {
        html += curvePlot(check, curve);
    }
    html += "</div>\n<h3>Output curves</h3>\n<div class=\"plots\">\n";
    for (const linkcore::CheckedCurve& curve : check.outputCurves) {
        html += curvePlot(check, curve);
    }
    return html + "</div>\n</body>\n</html>\n";
}

}  // namespace linkinfo
