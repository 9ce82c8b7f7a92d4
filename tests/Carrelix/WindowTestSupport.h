// Helpers of the window tests: fixture files, closing modal boxes, a scratch current directory.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

namespace WindowTest {

// A PngSuite file of the test fixtures.
inline std::filesystem::path PngSuiteFile(const std::string& name)
{
    return std::filesystem::path(CARRELIX_FIXTURES) / "pngsuite" / name;
}

inline std::filesystem::path PngSuiteFolder() { return PngSuiteFile("basn6a08.png").parent_path(); }

// Answers every message box that comes up while it lives: notes its text and icon, clicks OK.
// The polling timer runs inside the box's own event loop, so code that calls exec() goes on.
class TBoxCloser {
public:
    TBoxCloser()
    {
        fTimer.setInterval(10);
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            fTexts.push_back(box->text());
            fIcons.push_back(box->icon());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        fTimer.start();
    }
    const std::vector<QString>& Texts() const { return fTexts; }
    const std::vector<QMessageBox::Icon>& Icons() const { return fIcons; }
    QString Last() const { return fTexts.empty() ? QString() : fTexts.back(); }

private:
    QTimer fTimer;
    std::vector<QString> fTexts;
    std::vector<QMessageBox::Icon> fIcons;
};

// Makes a fresh folder the current directory until the object goes.
class TScratchCurrentDirectory {
public:
    TScratchCurrentDirectory() : fPrevious(std::filesystem::current_path())
    {
        std::filesystem::current_path(Path());
    }
    ~TScratchCurrentDirectory() { std::filesystem::current_path(fPrevious); }
    TScratchCurrentDirectory(const TScratchCurrentDirectory&) = delete;
    TScratchCurrentDirectory& operator=(const TScratchCurrentDirectory&) = delete;
    std::filesystem::path Path() const { return std::filesystem::path(fFolder.path().toStdString()); }

private:
    QTemporaryDir fFolder;
    std::filesystem::path fPrevious;
};

inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }

// PNG files written byte by byte, for files the component would not write.
inline std::string BigEndian(std::uint32_t value)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
    return bytes;
}

// A chunk with its length and CRC.
inline std::string Chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return BigEndian(std::uint32_t(data.size())) + body + BigEndian(crc);
}

// The signature followed by the chunks.
inline std::string Png(const std::vector<std::string>& chunks)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (const std::string& chunk : chunks)
        bytes += chunk;
    return bytes;
}

// Runs the open command of form (a TForm1) with file chosen in its dialog (nullopt: the user
// cancels); gives the texts of the boxes it showed.
template <class TWindow>
QStringList OpenThroughTheDialog(TWindow& form, const std::optional<std::filesystem::path>& file)
{
    form.OpenPictureDialog1->SetChooser([file] { return file; });
    TBoxCloser closer;
    QTest::mouseClick(form.Button1->Widget(), Qt::LeftButton);
    return QStringList(closer.Texts().begin(), closer.Texts().end());
}

} // namespace WindowTest
