/*
 * Writes and reads tuiles.csv, a small CSV dialect. TileListText quotes only the file-name field
 * when needed and writes the seven numbers plain. ParseTileList reads records with ReadRecord,
 * checks the header, then checks each line's name and numbers before building the held rectangle
 * from x, y, width and height. ReadTileList loads the file and hands it to the parser.
 * TPendingTileList writes the text into an uncommitted output file when built and commits it in
 * Publish.
 */
#include "TileCutter/Files/TileList.h"

#include "TileCutter/Files/OutputFile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Platform/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <tuple>

namespace TileCutter {

namespace {

bool NeedsQuotes(std::string_view field)
{
    // Example: a,b.png becomes "a,b.png", and say "hi".png becomes "say ""hi"".png".
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void AppendField(std::string& line, std::string_view field)
{
    if (!NeedsQuotes(field)) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

// Splits one record into its fields from `at` on; at ends after the record's line feed (or at
// the end of the text). False for a quote that is never closed or stray text after one.
bool ReadRecord(std::string_view text, std::size_t& at, std::vector<std::string>& fields)
{
    // Starting with one empty field makes an empty line one empty field, and "a,," three fields.
    fields.assign(1, {});
    bool quoted = false, afterQuote = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (at < text.size() && text[at] == '"')
                fields.back() += text[at++];
            else {
                quoted = false;
                afterQuote = true;
            }
            continue;
        }
        if (c == '\n')
            return true;
        // A carriage return is dropped only before a line feed; a lone one stays as text.
        if (c == '\r' && at < text.size() && text[at] == '\n')
            continue;
        if (c == ',') {
            fields.emplace_back();
            afterQuote = false;
        } else if (c == '"' && fields.back().empty() && !afterQuote)
            quoted = true;
        else if (afterQuote)
            return false;
        else
            fields.back() += c;
    }
    // A last record without a line feed is accepted unless a quote is still open.
    return !quoted;
}

// A whole decimal number of at least `low`: no error, result_out_of_range for one past an int,
// invalid_argument for anything else.
std::errc ReadInt(const std::string& field, int low, int& value)
{
    const char* end = field.data() + field.size();
    // from_chars takes a leading '-' but no '+' or space, so "+3" and " 3" are invalid_argument.
    const auto [last, error] = std::from_chars(field.data(), end, value);
    if (field.empty() || last != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::errc::invalid_argument;
    if (error == std::errc::result_out_of_range)
        return field[0] == '-' ? std::errc::invalid_argument : error;
    // Example: "0" for the number, column or row fails, as their low is 1.
    return value >= low ? std::errc() : std::errc::invalid_argument;
}

} // namespace

bool TTileListEntry::operator==(const TTileListEntry& other) const
{
    return File == other.File && Number == other.Number && Column == other.Column && Row == other.Row &&
           Held.Left == other.Held.Left && Held.Top == other.Held.Top && Held.Right == other.Held.Right &&
           Held.Bottom == other.Held.Bottom;
}

TTileListEntry ListEntry(const TTilePlace& place, std::string file)
{
    // A place counts columns and rows from 0 and the list from 1, so column 0 is written as 1.
    return {std::move(file), place.Number, place.Column + 1, place.Row + 1, place.Held};
}

std::string TileListText(const std::vector<TTileListEntry>& entries)
{
    std::string text(TileListHeader);
    text += '\n';
    for (const TTileListEntry& entry : entries) {
        AppendField(text, entry.File);
        // Width and height are written, not right and bottom: Held (10,20,110,70) gives
        // 10,20,100,50.
        for (int value : {entry.Number, entry.Column, entry.Row, entry.Held.Left, entry.Held.Top, entry.Held.Width(),
                          entry.Held.Height()})
            text.append(",").append(std::to_string(value));
        text += '\n';
    }
    return text;
}

std::vector<TTileListEntry> ParseTileList(std::string_view text, const std::filesystem::path& list)
{
    std::vector<TTileListEntry> entries;
    std::vector<std::string> fields;
    std::size_t at = 0;
    const auto fail = [&list](int line, std::string_view reason) {
        throw EAssembleError(Messages::TileListBadLine(list, line, std::string(reason)));
    };
    // The header is checked after its fields are joined again, so a line with the same fields
    // quoted, such as "fichier",numero,..., is accepted too.
    if (!ReadRecord(text, at, fields) || fields.size() != 8 || [&] {
            std::string header = fields[0];
            for (std::size_t i = 1; i < fields.size(); ++i)
                header.append(",").append(fields[i]);
            return header != TileListHeader;
        }())
        fail(1, Messages::TileListBadHeader);
    for (int line = 2; at < text.size(); ++line) {
        if (!ReadRecord(text, at, fields))
            fail(line, Messages::TileListBadFieldCount);
        if (fields.size() == 1 && fields[0].empty())
            continue;   // an empty line, such as one an editor adds at the end
        if (fields.size() != 8)
            fail(line, Messages::TileListBadFieldCount);
        TTileListEntry entry;
        entry.File = fields[0];
        // The name must be a plain file of the folder: no slash, no NUL, neither "." nor "..".
        if (entry.File.empty() || entry.File == "." || entry.File == ".." ||
            entry.File.find('/') != std::string::npos || entry.File.find('\0') != std::string::npos)
            fail(line, Messages::TileListBadName);
        int x = 0, y = 0, width = 0, height = 0;
        // Each tuple holds the field's index, its lowest value and where it goes: number, column
        // and row at least 1, pixels at least 0.
        for (const auto& [field, low, value] :
             {std::tuple{1, 1, &entry.Number}, std::tuple{2, 1, &entry.Column}, std::tuple{3, 1, &entry.Row},
              std::tuple{4, 0, &x}, std::tuple{5, 0, &y}, std::tuple{6, 0, &width}, std::tuple{7, 0, &height}})
            if (const std::errc error = ReadInt(fields[std::size_t(field)], low, *value); error != std::errc())
                fail(line, error == std::errc::result_out_of_range ? Messages::TileListTooLarge
                                                                   : Messages::TileListBadNumber);
        if (width < 1 || height < 1)
            fail(line, Messages::TileListEmptyRectangle);
        // The right and bottom edges must fit an int: x 2147483600 with width 100 is too large.
        if (width > std::numeric_limits<int>::max() - x || height > std::numeric_limits<int>::max() - y)
            fail(line, Messages::TileListTooLarge);
        entry.Held = Platform::Rect(x, y, x + width, y + height);
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        fail(1, Messages::TileListNoTile);
    return entries;
}

std::vector<TTileListEntry> ReadTileList(const std::filesystem::path& folder)
{
    const std::filesystem::path list = folder / TileListName;
    std::error_code error;
    // An error while checking counts as a missing list.
    if (!std::filesystem::exists(list, error))
        throw EAssembleError(Messages::TileListMissing(list));
    std::ifstream file(list, std::ios::binary);
    std::string text;
    if (file)
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Failing without reaching the end of the file, such as when it never opened, is reported with
    // errno's reason.
    if (!file && !file.eof())
        throw EAssembleError(Messages::TileListUnreadable(list, Platform::SystemErrorText(errno)));
    return ParseTileList(text, list);
}

// The list is opened and filled before the constructor ends, so a write failure raises before the
// object exists.
TPendingTileList::TPendingTileList(const std::filesystem::path& folder, const std::vector<TTileListEntry>& entries)
    : fFile(OpenOutputFile(folder / TileListName))
{
    const std::string text = TileListText(entries);
    fFile->WriteBuffer(text.data(), text.size());
}

TPendingTileList::~TPendingTileList() = default;

void TPendingTileList::Publish()
{
    // Commit gives the finished list its name; until then the older list is untouched.
    fFile->Commit();
}

} // namespace TileCutter
