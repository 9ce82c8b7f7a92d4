#include "Platform/Forms/ExtDlgs.h"

#include "Platform/Forms/PicturePreview.h"
#include "Platform/Forms/QtBitmap.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Platform {

namespace {

// Side of the square the preview draws into, in pixels.
constexpr int PreviewBox = 160;

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
QString ToQString(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }
std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The pane at the right of the file dialog: the picture's size above, the picture below.
class TPreviewPane final : public QWidget {
public:
    explicit TPreviewPane(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("picturePreviewPane"));
        auto* layout = new QVBoxLayout(this);
        fSize = new QLabel(this);
        fSize->setObjectName(QStringLiteral("picturePreviewSize"));
        fSize->setAlignment(Qt::AlignCenter);
        fPicture = new QLabel(this);
        fPicture->setObjectName(QStringLiteral("picturePreview"));
        fPicture->setAlignment(Qt::AlignCenter);
        fPicture->setFrameShape(QFrame::StyledPanel);
        fPicture->setFrameShadow(QFrame::Sunken);
        fPicture->setFixedSize(PreviewBox + 2 * fPicture->frameWidth(), PreviewBox + 2 * fPicture->frameWidth());
        layout->addWidget(fSize);
        layout->addWidget(fPicture);
        layout->addStretch();
    }

    void ShowFile(const QString& path)
    {
        fPicture->clear();
        fSize->clear();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return;
        const QColor background = palette().color(QPalette::Window);
        const TPicturePreview preview = RenderPicturePreview(
            ToPath(path), TColor(RGB(std::uint8_t(background.red()), std::uint8_t(background.green()),
                                     std::uint8_t(background.blue()))),
            QSize(PreviewBox, PreviewBox));
        if (preview.Image.isNull())
            return;
        fPicture->setPixmap(QPixmap::fromImage(preview.Image));
        fSize->setText(QStringLiteral("(%1 x %2)").arg(preview.PictureWidth).arg(preview.PictureHeight));
    }

private:
    QLabel* fSize;
    QLabel* fPicture;
};

} // namespace

TPicturePreview RenderPicturePreview(const std::filesystem::path& file, TColor background, QSize box)
{
    try {
        TPicture picture;
        picture.LoadFromFile(file);
        const TGraphic* graphic = picture.Graphic();
        if (!graphic || graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0)
            return {};
        const int width = graphic->Width();
        const int height = graphic->Height();
        int drawWidth = width;
        int drawHeight = height;
        if (width > box.width() || height > box.height()) {
            const double scale = std::min(double(box.width()) / width, double(box.height()) / height);
            drawWidth = std::max(1, int(std::lround(width * scale)));
            drawHeight = std::max(1, int(std::lround(height * scale)));
        }
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetSize(drawWidth, drawHeight);
        bitmap.Canvas().SetBrushColor(background);
        bitmap.Canvas().FillRect(Rect(0, 0, drawWidth, drawHeight));
        graphic->Draw(bitmap.Canvas(), Rect(0, 0, drawWidth, drawHeight));
        return {BitmapToQImage(bitmap), width, height};
    } catch (const std::exception&) {
        // Not a picture we can read (unknown extension, damaged file): the pane stays empty.
        return {};
    }
}

TOpenPictureDialog::TOpenPictureDialog(TForm& owner) : TComponent(owner) {}

std::vector<std::string> TOpenPictureDialog::NameFilters(const std::string& filter)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= filter.size()) {
        const std::size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        std::replace(patterns.begin(), patterns.end(), ';', ' ');
        const std::string& description = parts[i];
        // Qt reads the patterns from the parentheses; a description that shows them already
        // (as "Portable Network Graphics (*.png)") needs nothing more.
        if (description.find("(" + patterns + ")") != std::string::npos)
            result.push_back(description);
        else
            result.push_back(description + " (" + patterns + ")");
    }
    return result;
}

bool TOpenPictureDialog::Execute()
{
    if (fChooser) {
        const std::optional<std::filesystem::path> choice = fChooser();
        if (!choice)
            return false;
        fFileName = std::filesystem::absolute(*choice);
        return true;
    }

    const QString title = fTitle.empty() ? QCoreApplication::translate("QFileDialog", "Open") : ToQString(fTitle);
    QFileDialog dialog(Owner().Widget(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList nameFilters;
    for (const std::string& nameFilter : NameFilters(fFilter))
        nameFilters << ToQString(nameFilter);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    if (!fInitialDir.empty())
        dialog.setDirectory(ToQString(fInitialDir));
    else if (!fFileName.empty() && fFileName.has_parent_path())
        dialog.setDirectory(ToQString(fFileName.parent_path()));
    if (!fFileName.empty())
        dialog.selectFile(ToQString(fFileName.filename()));

    // The non-native dialog lays itself out on a grid: the pane takes a new column at the right.
    auto* pane = new TPreviewPane(&dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    else
        pane->hide();
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, [pane](const QString& path) { pane->ShowFile(path); });
    // A name typed (or completed) in the file name box previews that file too.
    if (auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::connect(nameEdit, &QLineEdit::textChanged, pane, [pane, &dialog](const QString& text) {
            if (!text.isEmpty())
                pane->ShowFile(dialog.directory().absoluteFilePath(text));
        });
    // Room for the pane beside the list.
    dialog.resize(760, 440);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    fFileName = ToPath(files.front());
    return true;
}

} // namespace Platform
