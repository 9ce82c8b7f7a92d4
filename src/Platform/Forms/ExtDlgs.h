// The open-picture dialog: a file open dialog with a preview of the selected picture.
#pragma once

#include "Platform/Forms/Forms.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// A non-visual component: Execute runs the dialog (Qt's own file dialog, in French, with a
// preview pane on the right). The preview loads the selected file through TPicture, so it
// shows every format registered there (PNG once the PNG component has started).
class TOpenPictureDialog : public TComponent {
public:
    explicit TOpenPictureDialog(TForm& owner);

    // File types as "Description|pattern;pattern|Description|pattern..."; each pair becomes
    // one entry of the dialog's type list.
    const std::string& Filter() const { return fFilter; }
    void SetFilter(const std::string& value) { fFilter = value; }
    // Caption of the dialog; empty gives Qt's "Ouvrir".
    const std::string& Title() const { return fTitle; }
    void SetTitle(const std::string& value) { fTitle = value; }
    // Folder shown first; empty starts in the folder of FileName, else the current one.
    const std::filesystem::path& InitialDir() const { return fInitialDir; }
    void SetInitialDir(const std::filesystem::path& value) { fInitialDir = value; }
    // Full path of the chosen file after Execute gave true.
    const std::filesystem::path& FileName() const { return fFileName; }
    void SetFileName(const std::filesystem::path& value) { fFileName = value; }

    // Runs the dialog modally; true when the user chose a file, false when cancelled.
    bool Execute();

    // Replaces the user for tests: Execute asks chooser instead of showing the dialog, and
    // takes the path it gives (made absolute) or a cancel for nullopt. An empty function
    // restores the dialog.
    using TChooser = std::function<std::optional<std::filesystem::path>()>;
    void SetChooser(TChooser chooser) { fChooser = std::move(chooser); }

    // Qt's name filters for a filter in the form above: "Portable Network Graphics (*.png)".
    static std::vector<std::string> NameFilters(const std::string& filter);

private:
    std::string fFilter;
    std::string fTitle;
    std::filesystem::path fInitialDir;
    std::filesystem::path fFileName;
    TChooser fChooser;
};

} // namespace Platform
