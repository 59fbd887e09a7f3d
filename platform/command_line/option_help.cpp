/*
 * Builds the help text. WrapText wraps words greedily to a width, OptionNames makes the names
 * column, and OptionHelp joins the usage line, the about text, each option in app's order and the
 * notes. A description is wrapped at column 26, and its first line's indent is overwritten by the
 * names when they fit with two columns to spare.
 */
#include "option_help.h"

namespace {

// Where an option's description starts.
constexpr std::size_t DescriptionColumn = 26;

// "-h, --help" or "    --data DIR": short names first, long ones lined up.
std::string OptionNames(const CLI::Option& option) {
    std::string names;
    for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
    // With no short name, four spaces stand where "-h, " would, so long names line up.
    names = names.empty() ? "    " : names + ", ";
    bool first = true;
    for (const std::string& l : option.get_lnames()) {
        names += (first ? "--" : ", --") + l;
        first = false;
    }
    // A positional argument is its value's name alone, where long names start.
    if (option.get_type_size_max() > 0) names += (first ? "" : " ") + option.get_type_name();
    return names;
}

} // namespace

std::string WrapText(std::string_view text, std::size_t indent, std::size_t width) {
    // When width is at or below indent, room is 1 and every word stands alone rather than the
    // subtraction wrapping around.
    const std::size_t room = width > indent ? width - indent : 1;
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of spaces and newlines count as one break; text of nothing else gives "".
        const std::size_t start = text.find_first_not_of(" \n", at);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // Greedy: with room 54, a 50-character line and a 4-character word make 55, so the line is
        // written out first.
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        at = end;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

std::string OptionHelp(const CLI::App& app, std::string_view usage, std::string_view about,
                       const std::vector<std::string>& notes) {
    std::string out = WrapText("Usage: " + std::string(usage), 0);
    out += WrapText(about, 0) + "\nOptions:\n";
    for (const CLI::Option* option : app.get_options()) {
        const std::string names = "  " + OptionNames(*option);
        std::string description = WrapText(option->get_description(), DescriptionColumn);
        // "  -h, --help" is 12 columns, fitting; "  --a-rather-long-option-name SOMETHING" is not,
        // so it gets a line of its own.
        if (description.empty())
            out += names + "\n";
        else if (names.size() + 2 <= DescriptionColumn)
            description.replace(0, names.size(), names);
        else
            out += names + "\n";
        out += description;
    }
    // A blank line comes before each note.
    for (const std::string& note : notes) out += "\n" + WrapText(note, 0);
    return out;
}
