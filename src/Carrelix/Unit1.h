// Unit1: the main window of Carrelix with its two commands, opening a PNG picture and cutting
// it into a grid of tiles, and the one picture the program works on.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Forms/ExtDlgs.h"
#include "Platform/Forms/Forms.h"
#include "Platform/Forms/Spin.h"
#include "Platform/Forms/StdCtrls.h"

#include <memory>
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
    // The cut is unavailable until a picture has been opened.
    void FormActivate(Platform::TObject* sender);
    // "Découper": writes the tiles of img into RESULTAT, numbered column by column.
    void Button2Click(Platform::TObject* sender);

private:
    Platform::TNotifyEvent Handler(void (TForm1::*method)(Platform::TObject*));
};

// "ctRGBA 8 bits" and the like for a header's colour type and bit depth; "Unknown" for a
// colour type PNG does not define.
std::string ColorTypeAsString(int colorType, int bitDepth);

extern TForm1* Form1;

// The picture the window works on: created before the window, freed after the message loop
// (main does both). The open command loads into it, the cut only reads it.
extern std::unique_ptr<Imaging::TPngImage> img;
