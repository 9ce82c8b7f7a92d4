// The table of layouts, and what a layout has when it says nothing of its own.
#include "TileCutter/Layouts/OutputLayout.h"

#include "TileCutter/Layouts/Pyramid.h"

#include "TileCutter/Files/OutputFile.h"

#include <array>
#include <cassert>

namespace TileCutter {

// Each layout's record, in its own file.
const TOutputLayout& DziLayout();
const TOutputLayout& XyzLayout();
const TOutputLayout& IiifLayout();
const TOutputLayout& Iiif2Layout();
const TOutputLayout& ZoomifyLayout();
const TOutputLayout& GoogleLayout();

namespace {

// The table: one line per layout, the grid first.
const std::array<const TOutputLayout*, 7>& Layouts()
{
    // The order here is the order of the help text and the README; the array's size must match the
    // number of records listed.
    static const std::array<const TOutputLayout*, 7> layouts{&GridLayout(),  &DziLayout(),     &XyzLayout(),
                                                             &IiifLayout(),  &Iiif2Layout(),   &ZoomifyLayout(),
                                                             &GoogleLayout()};
    return layouts;
}

} // namespace

// A layout that does not override TilePath gets an empty path.
std::filesystem::path TOutputLayout::TilePath(const TPyramidLayout&, const TPyramidTile&, const std::string&,
                                              std::string_view) const
{
    return {};
}

// By default a tile is published under one name, its TilePath; IIIF's records override this to add
// the other names clients ask by.
std::vector<std::filesystem::path> TOutputLayout::TilePaths(const TPyramidLayout& levels, const TPyramidTile& tile,
                                                            const std::string& name, std::string_view extension) const
{
    return {TilePath(levels, tile, name, extension)};
}

// No descriptor by default: nothing is written after the tiles.
std::vector<TLayoutFile> TOutputLayout::Descriptors(const TPyramidLayout&, const std::string&,
                                                    const TTileEncoder&) const
{
    return {};
}

// Empty text, to go with the default Viewer() of vkNone, which has no page.
std::string TOutputLayout::ViewerPageText(const TPyramidLayout&, const std::string&, const TTileEncoder&) const
{
    return {};
}

void WriteLayoutFile(const std::filesystem::path& folder, const TLayoutFile& file)
{
    WriteOutputFile(folder / file.Path, file.Text);
}

std::span<const TOutputLayout* const> OutputLayouts()
{
    return Layouts();
}

// A linear scan with exact comparison of names; an unknown --pyramide value gives nullptr.
const TOutputLayout* FindLayout(std::string_view name)
{
    for (const TOutputLayout* layout : Layouts())
        if (layout->Name() == name)
            return layout;
    return nullptr;
}

const TOutputLayout& LayoutNamed(std::string_view name)
{
    const TOutputLayout* layout = FindLayout(name);
    // Callers pass only names the table holds; the assert checks that in builds with assertions.
    assert(layout);
    return *layout;
}

std::vector<std::string_view> PyramidNames()
{
    std::vector<std::string_view> names;
    // The grid's Pyramid() is false, so its name "grille" is never listed.
    for (const TOutputLayout* layout : Layouts())
        if (layout->Pyramid())
            names.push_back(layout->Name());
    return names;
}

std::vector<std::string_view> ViewerPyramidNames()
{
    std::vector<std::string_view> names;
    // Google (vkLeaflet) and both IIIF records (vkOpenSeadragon) qualify; the grid never does.
    for (const TOutputLayout* layout : Layouts())
        if (layout->Pyramid() && layout->HasViewer())
            names.push_back(layout->Name());
    return names;
}

} // namespace TileCutter
