// Unit1: the main window of Carrelix with its two commands, opening a PNG picture and cutting
// it into a grid of tiles, and the one picture the program works on.
#pragma once

#include "Carrelix/Preview.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Forms/PictureFile.h"
#include "Platform/Forms/ExtDlgs.h"
#include "Platform/Forms/Forms.h"
#include "Platform/Forms/Spin.h"
#include "Platform/Forms/StdCtrls.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class TForm1 : public Platform::TForm {
public:
    // Builds the window from its form description.
    TForm1();

    Platform::TButton* Button1 = nullptr;
    Platform::TOpenPictureDialog* OpenPictureDialog1 = nullptr;
    Platform::TLabel* Label1 = nullptr;
    Platform::TSpinEdit* SpinEdit1 = nullptr;
    Platform::TLabel* Label2 = nullptr;
    Platform::TLabel* Label3 = nullptr;
    Platform::TSpinEdit* SpinEdit2 = nullptr;
    Platform::TButton* Button2 = nullptr;
    Platform::TLabel* Label4 = nullptr;
    Platform::TLabel* Label5 = nullptr;

    // "Ouvrir une image PNG": loads the chosen file into img and reports its colour type.
    void Button1Click(Platform::TObject* sender);
    // The cut is unavailable until a picture has been opened; the file given at start is
    // opened once the window is first active.
    void FormActivate(Platform::TObject* sender);
    // A file dropped onto the window is opened as if chosen in the dialog (the first one of
    // several); none is taken while the open command is unavailable.
    void FormDropFiles(Platform::TObject* sender, const std::vector<std::filesystem::path>& files);
    // "Découper": writes the tiles of img into RESULTAT, numbered column by column, tinting each
    // tile in the preview once its file is written.
    void Button2Click(Platform::TObject* sender);
    // Closing the window during a cut stops the cut after the current tile (the tiles written
    // stay) and ends the program.
    void FormClose(Platform::TObject* sender);
    // The preview follows the spin edits.
    void SpinEditChange(Platform::TObject* sender);

    // Loads file into a new image and, once the load has succeeded, makes it img; reports its
    // colour type, shows its full path, the cut button and the preview: what the open command
    // does with the file chosen in its dialog. A failed load leaves img, the labels and the
    // preview as they were. Only regular files are opened.
    void OpenFile(const std::filesystem::path& file);
    // The preview window ("Aperçu"), shown after each successful open.
    Carrelix::TPreviewForm& Preview() { return *fPreview; }
    // A file to open as soon as the window is active (the program's argument, as launchers
    // pass it); its errors show as those of the open command.
    void SetStartFile(const std::filesystem::path& file) { fStartFile = file; }

private:
    std::optional<std::filesystem::path> fStartFile;
    std::unique_ptr<Carrelix::TPreviewForm> fPreview;
    // The file img was loaded from, to refuse a cut that would write over it.
    std::optional<Platform::TFileIdentity> fOpenedFile;
    bool fCutting = false;
    bool fStopCut = false;

    Platform::TNotifyEvent Handler(void (TForm1::*method)(Platform::TObject*));
};

// "ctRGBA 8 bits" and the like for a header's colour type and bit depth; "Unknown" for a
// colour type PNG does not define.
std::string ColorTypeAsString(int colorType, int bitDepth);

// The first tile of a cut into folder of count tiles whose file is the file identity names
// (same device and inode, through any link), or 0 when the cut writes over no such file.
int TileThatIsFile(const std::filesystem::path& folder, int count, const Platform::TFileIdentity& identity);

extern TForm1* Form1;

// The picture the window works on: created before the window, freed after the message loop
// (main does both). The open command loads into it, the cut only reads it.
extern std::unique_ptr<Imaging::TPngImage> img;
