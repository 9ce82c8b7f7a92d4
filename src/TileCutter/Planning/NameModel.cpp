/*
 * Parses a tile name model once into literal and field parts, then fills those parts for each tile
 * to build its file name. The constructor splits the text at brace pairs and checks each field and
 * its width. Name joins the parts, and Names runs it over every tile of a layout in number order,
 * rejecting names that are unusable, look temporary, are reserved or repeat. ImageName makes the
 * {image} value from the picture's file name.
 */
#include "TileCutter/Planning/NameModel.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Platform/FileReplace.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

namespace TileCutter {

namespace {

constexpr int MaxWidth = 20;

// Pads with zeros on the left up to width, and a wider number keeps all its digits: Padded(7, 3)
// is "007" and Padded(1234, 3) is "1234". A width of 0 adds nothing.
std::string Padded(int value, int width)
{
    std::string digits = std::to_string(value);
    if (int(digits.size()) < width)
        digits.insert(0, std::size_t(width) - digits.size(), '0');
    return digits;
}

} // namespace

TTileNameFields NameFields(const TTilePlace& place, std::string_view image)
{
    // Column and Row move from counting at 0 to counting at 1 here. X and Y come from the core
    // rectangle, so the overlap never changes them.
    return {place.Number, place.Column + 1, place.Row + 1, place.Core.Left, place.Core.Top, image};
}

TNameModel::TNameModel(std::string_view model) : fText(model)
{
    if (model.empty())
        throw ENameModelError(Messages::NameModelEmpty());
    if (model.find('/') != std::string_view::npos)
        throw ENameModelError(Messages::NameModelLeavesFolder(fText));
    static const std::unordered_map<std::string_view, TField> fields{
        {"n", TField::Number}, {"c", TField::Column}, {"l", TField::Row},
        {"x", TField::X},      {"y", TField::Y},      {"image", TField::Image}};
    std::size_t at = 0;
    while (at < model.size()) {
        const std::size_t open = model.find('{', at);
        const std::size_t close = model.find('}', at);
        // A '}' before the next '{' is a stray brace. npos is the largest size_t, so when no '{'
        // is left, any '}' found still compares smaller.
        if (close < open)
            throw ENameModelError(Messages::NameModelBadBraces(fText));
        // When no '{' remains, open is npos, and substr takes the rest of the text as the last
        // literal.
        if (open > at)
            fParts.push_back({TField::Literal, std::string(model.substr(at, open - at)), 0});
        if (open == std::string_view::npos)
            break;
        // A second '{' before the '}' means nested or unclosed braces, as in "{n{c}".
        if (close == std::string_view::npos || model.find('{', open + 1) < close)
            throw ENameModelError(Messages::NameModelBadBraces(fText));
        const std::string_view inside = model.substr(open + 1, close - open - 1);
        const std::string whole(model.substr(open, close - open + 1));
        const std::size_t colon = inside.find(':');
        // With no colon, substr(0, npos) is the whole inside; "{n:3}" looks up "n".
        const auto field = fields.find(inside.substr(0, colon));
        if (field == fields.end())
            throw ENameModelError(Messages::NameModelUnknownField(fText, whole));
        TPart part{field->second, {}, 0};
        if (colon != std::string_view::npos) {
            const std::string_view width = inside.substr(colon + 1);
            // At most two digits keeps stoi in range. A width that is not digits becomes 0, and
            // the range check then rejects it, as it rejects any width on {image}.
            const bool digits = !width.empty() && width.size() <= 2 &&
                                std::all_of(width.begin(), width.end(), [](char c) { return c >= '0' && c <= '9'; });
            part.Width = digits ? std::stoi(std::string(width)) : 0;
            if (part.Field == TField::Image || part.Width < 1 || part.Width > MaxWidth)
                throw ENameModelError(Messages::NameModelBadWidth(fText, whole));
        }
        fParts.push_back(std::move(part));
        at = close + 1;
    }
}

std::string TNameModel::Name(const TTileNameFields& fields) const
{
    std::string name;
    for (const TPart& part : fParts) {
        switch (part.Field) {
        case TField::Literal: name += part.Text; break;
        case TField::Number: name += Padded(fields.Number, part.Width); break;
        case TField::Column: name += Padded(fields.Column, part.Width); break;
        case TField::Row: name += Padded(fields.Row, part.Width); break;
        case TField::X: name += Padded(fields.X, part.Width); break;
        case TField::Y: name += Padded(fields.Y, part.Width); break;
        case TField::Image: name += fields.Image; break;
        }
    }
    return name;
}

std::vector<std::string> TNameModel::Names(const TTileLayout& layout, std::string_view image,
                                           std::string_view reserved) const
{
    std::vector<std::string> names;
    names.reserve(std::size_t(layout.Count()));
    std::unordered_map<std::string, int> seen;
    seen.reserve(std::size_t(layout.Count()));
    for (int k = 1; k <= layout.Count(); ++k) {
        std::string name = Name(NameFields(layout.Place(k), image));
        // The picture's name may bring what the model itself does not have.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            throw ENameModelError(Messages::NameModelBadName(fText, name));
        // The sweep of a later cut would take it for a hidden file left by an ended cut.
        if (Platform::IsTemporaryName(name))
            throw ENameModelError(Messages::NameModelTemporaryName(fText, name));
        if (!reserved.empty() && name == reserved)
            throw ENameModelError(Messages::NameModelListName(fText, name));
        // seen maps each name to the first tile that made it, so the error can name both tiles.
        const auto [where, added] = seen.emplace(name, k);
        if (!added)
            throw ENameModelError(Messages::NameModelSameName(fText, name, where->second, k));
        names.push_back(std::move(name));
    }
    return names;
}

std::string ImageName(const std::string& fileName)
{
    if (fileName == "-")
        return "image";
    // filename() drops the folder. Only a copy of the last four characters is lowered for the
    // test, so "Map.PNG" gives "Map" with its case kept.
    std::string name = std::filesystem::path(fileName).filename().string();
    if (name.size() >= 4) {
        std::string end = name.substr(name.size() - 4);
        std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (end == ".png")
            name.resize(name.size() - 4);
    }
    // A name that would be a folder's own ("." or "..") as a path is no name of a file.
    return name.empty() || name == "." || name == ".." ? std::string("image") : name;
}

} // namespace TileCutter
