// SPDX-License-Identifier: MIT
#include "line_input.h"

#include <istream>
#include <ostream>

namespace varnox_cli {

namespace {

// '\r' counts as a blank, so a carriage return at the end of a CRLF line ends the last word
// instead of joining it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Only a '#' as the first character other than space or tab marks a comment. A '#' after a word is
// ordinary text.
bool isComment(const std::string& line)
{
    std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '#';
}

} // namespace

std::optional<std::vector<std::string>> splitLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    // A quote toggles quoting and joins the current word, so a"b c"d gives the single word "ab
    // cd", and "" gives an empty word.
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (isBlank(c) && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

Status runLines(Session& session, std::istream& in, std::ostream& out, std::ostream& err, bool interactive,
                Status first)
{
    for (std::string line;;) {
        if (interactive)
            out << "varnox> " << std::flush;
        if (!std::getline(in, line)) {
            if (interactive)
                out << "\n";
            break;
        }
        if (isComment(line))
            continue;
        auto words = splitLine(line);
        // quit and exit end the loop only when they stand alone on a line. With arguments, they go
        // to the session as a command name.
        if (words && words->size() == 1 && ((*words)[0] == "quit" || (*words)[0] == "exit"))
            break;
        Status s = Status::Usage;
        if (words)
            s = session.runLine(*words);
        else
            err << "varnox-cli: a quote is not closed: " << line << std::endl;
        // first keeps the first status that is not Ok. A blank line splits into no words and runs
        // as Ok.
        if (first == Status::Ok)
            first = s;
        if (!interactive && s == Status::NotConnected)
            break;
    }
    return first;
}

} // namespace varnox_cli
