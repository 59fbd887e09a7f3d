// The help both programs print for --help and -h, in one layout: a usage
// line, what the program does, each option with the values it takes and what
// it does, then notes; everything wrapped to 80 columns.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t HelpWidth = 80;

// text's words in lines of at most width - indent characters, each line
// indented; a word longer than that stands on a line of its own.
std::string WrapText(std::string_view text, std::size_t indent, std::size_t width = HelpWidth);

// The help for app's options, in the order they were added. notes: the
// paragraphs after the options, each wrapped.
std::string OptionHelp(const CLI::App& app, std::string_view usage, std::string_view about,
                       const std::vector<std::string>& notes);
