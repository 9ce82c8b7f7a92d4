#include "Platform/Forms/ExtDlgs.h"

#include "Platform/Forms/PictureFile.h"
#include "Platform/Forms/PicturePreview.h"
#include "Platform/Forms/QtBitmap.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Platform {

namespace {

// Side of the square the preview draws into, in pixels.
constexpr int PreviewBox = 160;

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
QString ToQString(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }
std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The size the header of the file announces, as the graphic class of a registered format reads
// it, and the bytes a decoded store of it takes (three colour bytes and an alpha byte a pixel,
// twice that above 8 bits); false for a file that starts with no header a format knows.
bool HeaderStoreSize(TStream& stream, int& width, int& height, std::uint64_t& bytes)
{
    for (const TPicture::TFileFormat& format : TPicture::FileFormats())
        if (const std::optional<TGraphicHeader> header = format.Factory()->ReadHeader(stream)) {
            width = header->Width;
            height = header->Height;
            bytes = std::uint64_t(width) * std::uint64_t(height) * (header->BitsPerSample > 8 ? 8 : 4);
            return true;
        }
    return false;
}

// The pane at the right of the file dialog: the picture's size above, the picture below. The
// picture is read and drawn by a thread of its own, so that the dialog never waits for it;
// only the last file asked for is drawn, and its result shown if it is still the one asked.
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
        fPicture->setWordWrap(true);
        fPicture->setFrameShape(QFrame::StyledPanel);
        fPicture->setFrameShadow(QFrame::Sunken);
        fPicture->setFixedSize(PreviewBox + 2 * fPicture->frameWidth(), PreviewBox + 2 * fPicture->frameWidth());
        layout->addWidget(fSize);
        layout->addWidget(fPicture);
        layout->addStretch();
        fWorker = std::thread([this] { Work(); });
    }

    ~TPreviewPane() override
    {
        {
            const std::lock_guard lock(fMutex);
            fStop = true;
        }
        fWake.notify_one();
        fWorker.join();
    }

    void ShowFile(const QString& path)
    {
        fPicture->clear();
        fSize->clear();
        const QColor background = palette().color(QPalette::Window);
        {
            const std::lock_guard lock(fMutex);
            ++fAsked;
            fPending = path.isEmpty() ? std::optional<std::filesystem::path>() : ToPath(path);
            fBackground = TColor(RGB(std::uint8_t(background.red()), std::uint8_t(background.green()),
                                     std::uint8_t(background.blue())));
        }
        fWake.notify_one();
    }

private:
    void Work()
    {
        for (;;) {
            std::filesystem::path file;
            TColor background;
            unsigned asked = 0;
            {
                std::unique_lock lock(fMutex);
                fWake.wait(lock, [this] { return fStop || fPending; });
                if (fStop)
                    return;
                file = *fPending;
                fPending.reset();
                background = fBackground;
                asked = fAsked;
            }
            const TPicturePreview preview = RenderPicturePreview(file, background, QSize(PreviewBox, PreviewBox));
            // Delivered on the GUI thread; dropped with the pane.
            QMetaObject::invokeMethod(this, [this, preview, asked] { Show(preview, asked); }, Qt::QueuedConnection);
        }
    }

    void Show(const TPicturePreview& preview, unsigned asked)
    {
        {
            const std::lock_guard lock(fMutex);
            if (asked != fAsked)
                return;
        }
        if (preview.PictureWidth > 0)
            fSize->setText(QStringLiteral("(%1 × %2)").arg(preview.PictureWidth).arg(preview.PictureHeight));
        if (preview.TooLarge)
            fPicture->setText(QCoreApplication::translate("TOpenPictureDialog", "Image trop grande pour un aperçu"));
        else if (!preview.Image.isNull())
            fPicture->setPixmap(QPixmap::fromImage(preview.Image));
    }

    QLabel* fSize;
    QLabel* fPicture;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::optional<std::filesystem::path> fPending;
    TColor fBackground = clWhite;
    unsigned fAsked = 0;
    bool fStop = false;
    std::thread fWorker;
};

// The file list's type of a folder in French: Qt's own French texts lack it ("Folder"). The
// types of files are the system's descriptions of their kinds, in its language.
class TFileTypes final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QCoreApplication::translate("TOpenPictureDialog", "Dossier");
        return QFileIconProvider::type(info);
    }
};

// The file list's sizes and dates in French ("184 octets", "233,4 ko", "05/03/2026 14:07"): the
// file system model writes them in the system's language, English on most machines.
class TFrenchSizesAndDates final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        const QLocale french(QLocale::French, QLocale::France);
        const QModelIndex file = mapToSource(index);
        if (index.column() == 1 && !files->isDir(file))
            return french.formattedDataSize(files->size(file), 1, QLocale::DataSizeTraditionalFormat);
        if (index.column() == 3)
            return french.toString(files->lastModified(file), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

TPicturePreview RenderPicturePreview(const std::filesystem::path& file, TColor background, QSize box)
{
    try {
        TPictureFileStream stream(file);
        TPicturePreview result;
        std::uint64_t bytes = 0;
        if (HeaderStoreSize(stream, result.PictureWidth, result.PictureHeight, bytes) && bytes > PreviewMemoryBudget) {
            result.TooLarge = true;
            return result;
        }
        std::string extension = file.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (!extension.empty() && extension.front() == '.')
            extension.erase(extension.begin());
        std::unique_ptr<TGraphic> graphic;
        for (const TPicture::TFileFormat& format : TPicture::FileFormats())
            if (format.Extension == extension)
                graphic = format.Factory();
        if (!graphic)
            return {};
        graphic->LoadFromStream(stream);
        if (graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0)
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
    TFileTypes fileTypes;   // used by the dialog: made before it, gone after it
    QFileDialog dialog(Owner().Widget(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&fileTypes);
    dialog.setProxyModel(new TFrenchSizesAndDates(&dialog));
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
    // The size, type and date columns of the detailed list as wide as what they hold; the name
    // takes the rest.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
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
