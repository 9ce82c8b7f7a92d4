#include "Carrelix/Unit1.h"

#include "Platform/Forms/Dialogs.h"
#include "TileCutter/Files/CutFolder.h"
#include "TileCutter/TileCutter.h"

#include <string>
#include <thread>

using Platform::Application;
using Platform::ShowMessage;
using Platform::TObject;

TForm1* Form1 = nullptr;
std::unique_ptr<Imaging::TPngImage> img;

namespace {

// "Erreur ! L'image ouverte (…) serait remplacée par la case 1 (RESULTAT/1.png) : …".
std::string PictureIsATile(const std::string& picture, const std::filesystem::path& tile)
{
    return "Erreur ! L'image ouverte (" + picture + ") serait remplacée par la case " + tile.stem().string() + " (" +
           tile.string() + ") : déplacez-la hors du dossier " + tile.parent_path().string() +
           " ou renommez-la, puis ouvrez-la de nouveau.";
}

// Thrown from the cut's progress when the window closes: ends the cut quietly.
struct TCutStopped {};

// Keeps the open command unavailable, and files dropped onto the window refused, while the cut
// reads img, so that the source cannot change under it when the cut lets the window handle its
// messages; the spin edits stay still too, so that the preview shows the grid being cut from
// its start to "Terminé !" and after.
class TOpenCommandLock {
public:
    explicit TOpenCommandLock(TForm1& form) : fForm(form)
    {
        fForm.Button1->SetEnabled(false);
        fForm.SpinEdit1->SetEnabled(false);
        fForm.SpinEdit2->SetEnabled(false);
        fForm.DragAcceptFiles(false);
    }
    ~TOpenCommandLock()
    {
        fForm.Button1->SetEnabled(true);
        fForm.SpinEdit1->SetEnabled(true);
        fForm.SpinEdit2->SetEnabled(true);
        fForm.DragAcceptFiles(true);
    }
    TOpenCommandLock(const TOpenCommandLock&) = delete;
    TOpenCommandLock& operator=(const TOpenCommandLock&) = delete;

private:
    TForm1& fForm;
};

} // namespace

TForm1::TForm1()
{
    using namespace Platform;
    SetName("Form1");
    SetCaption("Carrelix");
    SetClientWidth(823);
    SetClientHeight(351);
    SetColor(clBtnFace);
    SetFont("Tahoma", 11);
    SetPosition(TPosition::poScreenCenter);
    OnActivate = Handler(&TForm1::FormActivate);
    OnDropFiles = [this](TObject* sender, const std::vector<std::filesystem::path>& files) { FormDropFiles(sender, files); };
    DragAcceptFiles(true);

    Button1 = NewComponent<TButton>();
    Button1->SetName("Button1");
    Button1->SetBounds(32, 31, 145, 54);
    Button1->SetCaption("Ouvrir une image PNG");
    Button1->SetTabOrder(0);
    Button1->OnClick = Handler(&TForm1::Button1Click);

    OpenPictureDialog1 = NewComponent<TOpenPictureDialog>();
    OpenPictureDialog1->SetName("OpenPictureDialog1");
    OpenPictureDialog1->SetFilter("Portable Network Graphics (*.png)|*.png");

    Label1 = NewComponent<TLabel>();
    Label1->SetName("Label1");
    Label1->SetLeft(48);
    Label1->SetTop(119);
    Label1->SetCaption("");

    SpinEdit1 = NewComponent<TSpinEdit>();
    SpinEdit1->SetName("SpinEdit1");
    SpinEdit1->SetBounds(192, 176, 121, 22);
    SpinEdit1->SetMaxValue(100);
    SpinEdit1->SetMinValue(1);
    SpinEdit1->SetValue(10);
    SpinEdit1->SetTabOrder(1);

    Label2 = NewComponent<TLabel>();
    Label2->SetName("Label2");
    Label2->SetLeft(80);
    Label2->SetTop(179);
    Label2->SetCaption("Nombre de colonnes");

    Label3 = NewComponent<TLabel>();
    Label3->SetName("Label3");
    Label3->SetLeft(80);
    Label3->SetTop(240);
    Label3->SetCaption("Nombre de lignes");

    SpinEdit2 = NewComponent<TSpinEdit>();
    SpinEdit2->SetName("SpinEdit2");
    SpinEdit2->SetBounds(189, 237, 121, 22);
    SpinEdit2->SetMaxValue(100);
    SpinEdit2->SetMinValue(1);
    SpinEdit2->SetValue(8);
    SpinEdit2->SetTabOrder(2);

    Button2 = NewComponent<TButton>();
    Button2->SetName("Button2");
    Button2->SetBounds(528, 176, 97, 65);
    Button2->SetCaption("Découper");
    Button2->SetTabOrder(3);
    Button2->OnClick = Handler(&TForm1::Button2Click);

    Label4 = NewComponent<TLabel>();
    Label4->SetName("Label4");
    Label4->SetBounds(24, 304, 735, 13);
    Label4->SetWordWrap(true);
    Label4->SetCaption("Découpe une grande image PNG suivant une grille en petites images PNG qu'elle met dans un "
                       "dossier \"RESULTAT\" dans le même dossier que le programme");

    Label5 = NewComponent<TLabel>();
    Label5->SetName("Label5");
    Label5->SetLeft(528);
    Label5->SetTop(264);
    Label5->SetCaption("");

    SpinEdit1->OnChange = Handler(&TForm1::SpinEditChange);
    SpinEdit2->OnChange = Handler(&TForm1::SpinEditChange);
    OnClose = Handler(&TForm1::FormClose);
    fPreview = std::make_unique<Carrelix::TPreviewForm>();
    fPreview->SetGrid(SpinEdit1->Value(), SpinEdit2->Value());
}

Platform::TNotifyEvent TForm1::Handler(void (TForm1::*method)(TObject*))
{
    return [this, method](TObject* sender) { (this->*method)(sender); };
}

std::string ColorTypeAsString(int colorType, int bitDepth)
{
    const std::string depth = std::to_string(bitDepth) + " bits";
    switch (colorType) {
    case Imaging::COLOR_GRAYSCALE:
        return "ctGrayscale " + depth;
    case Imaging::COLOR_RGB:
        return "ctRGB " + depth;
    case Imaging::COLOR_PALETTE:
        return "ctPalette " + depth;
    case Imaging::COLOR_GRAYSCALEALPHA:
        return "ctGrayscaleAlpha " + depth;
    case Imaging::COLOR_RGBALPHA:
        return "ctRGBA " + depth;
    default:
        return "Unknown";
    }
}

void TForm1::Button1Click(TObject*)
{
    if (!OpenPictureDialog1->Execute())
        return;
    OpenFile(OpenPictureDialog1->FileName());
}

void TForm1::OpenFile(const std::filesystem::path& file)
{
    const std::filesystem::path fullPath = std::filesystem::absolute(file);
    {
        const Platform::TBusyCursor busy;
        // Into a new image, so that a load that fails half way leaves img as it was.
        auto loaded = std::make_unique<Imaging::TPngImage>();
        Platform::TPictureFileStream stream(fullPath);
        loaded->LoadFromStream(stream);
        img = std::move(loaded);
        fOpenedFile = stream.Identity();
        fPreview->SetOutputFolder(std::filesystem::path(TileCutter::DefaultFolder));
        fPreview->ShowPicture(*img, *this);
    }
    ShowMessage(ColorTypeAsString(img->Header().ColorType(), img->Header().BitDepth()));
    Label1->SetCaption(fullPath.string());
    Button2->Show();
}

void TForm1::SpinEditChange(TObject*)
{
    // Not while a cut tints the preview: the cut read the spin edits when it started.
    if (!fCutting)
        fPreview->SetGrid(SpinEdit1->Value(), SpinEdit2->Value());
}

void TForm1::FormClose(TObject*)
{
    fPreview->Close();
    if (fCutting)
        fStopCut = true;
    Application->Terminate();
}

int TileThatIsFile(const std::filesystem::path& folder, int count, const Platform::TFileIdentity& identity)
{
    for (int k = 1; k <= count; ++k) {
        Platform::TFileIdentity tile;
        if (Platform::IdentityOf(TileCutter::TilePath(folder, k), tile) && tile == identity)
            return k;
    }
    return 0;
}

void TForm1::FormActivate(TObject*)
{
    Button2->Hide();
    // After the first activation, so that it does not hide the cut button the open shows.
    if (fStartFile) {
        Post([this, file = *fStartFile] { OpenFile(file); });
        fStartFile.reset();
    }
}

void TForm1::FormDropFiles(TObject*, const std::vector<std::filesystem::path>& files)
{
    if (files.empty() || !Button1->Enabled())
        return;
    OpenFile(files.front());
}

void TForm1::Button2Click(TObject*)
{
    Button2->Hide();
    // A refused open can leave a header without pixels: that is an empty image too.
    const bool stored = TileCutter::HasPixelStore(*img);
    const int ww = stored ? img->Width() : 0;
    const int hh = stored ? img->Height() : 0;
    if (ww <= 0 || hh <= 0) {
        ShowMessage(TileCutter::Messages::EmptyImage);
        Button2->Show();
        return;
    }
    const int columns = SpinEdit1->Value();
    const int rows = SpinEdit2->Value();
    // Tiles of 0 pixels: said before anything is created, and the command may be used again.
    TileCutter::TGrid grid;
    try {
        grid = TileCutter::ComputeGrid(ww, hh, columns, rows);
    } catch (const TileCutter::ETileTooSmall& error) {
        ShowMessage(error.Message());
        Button2->Show();
        return;
    }
    const std::filesystem::path folder{TileCutter::DefaultFolder};
    // The picture itself among the files the cut replaces: refused before anything is written.
    if (fOpenedFile) {
        if (const int k = TileThatIsFile(folder, grid.Count(), *fOpenedFile)) {
            ShowMessage(PictureIsATile(Label1->Caption(), TileCutter::TilePath(folder, k)));
            Button2->Show();
            return;
        }
    }
    try {
        // Folder RESULTAT below the current directory, tiles 1.png .. N.png made by the cut's
        // workers, one per core (the files are those one worker writes), and published in
        // order: progress "k/N" on this thread as each is published, and the window's messages
        // processed there. Closing the window stops the cut at the next tile published.
        const TOpenCommandLock lock(*this);
        const Platform::TBusyCursor busy;
        fCutting = true;
        fStopCut = false;
        fPreview->SetGrid(columns, rows);
        TileCutter::TCutOptions options;
        options.Folder = folder;
        const unsigned cores = std::thread::hardware_concurrency();
        options.Workers = cores == 0 ? 1 : int(cores);
        TileCutter::CutIntoTiles(*img, columns, rows, options, [this](int k, int total) {
            Label5->SetCaption(std::to_string(k) + "/" + std::to_string(total));
            fPreview->TileWritten(k);
            Application->ProcessMessages();
            if (fStopCut)
                throw TCutStopped();
        });
        fCutting = false;
    } catch (const TCutStopped&) {
        // The window is closing: the tiles written stay, nothing more is said.
        fCutting = false;
        return;
    } catch (...) {
        fCutting = false;
        throw;
    }
    ShowMessage(TileCutter::Messages::Done);
    Button2->Show();
}
