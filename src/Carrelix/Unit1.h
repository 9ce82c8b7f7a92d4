// Unit1: the main window of Carrelix with its two commands, opening a PNG picture and cutting
// it into a grid of tiles, and the one picture the program works on.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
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
    // "Découper": writes the tiles of img into RESULTAT, numbered column by column.
    void Button2Click(Platform::TObject* sender);

    // Loads file into img, reports its colour type, shows its full path and the cut button: what
    // the open command does with the file chosen in its dialog.
    void OpenFile(const std::filesystem::path& file);
    // A file to open as soon as the window is active (the program's argument, as launchers
    // pass it); its errors show as those of the open command.
    void SetStartFile(const std::filesystem::path& file) { fStartFile = file; }

private:
    std::optional<std::filesystem::path> fStartFile;

    Platform::TNotifyEvent Handler(void (TForm1::*method)(Platform::TObject*));
};

// "ctRGBA 8 bits" and the like for a header's colour type and bit depth; "Unknown" for a
// colour type PNG does not define.
std::string ColorTypeAsString(int colorType, int bitDepth);

extern TForm1* Form1;

// The picture the window works on: created before the window, freed after the message loop
// (main does both). The open command loads into it, the cut only reads it.
extern std::unique_ptr<Imaging::TPngImage> img;
