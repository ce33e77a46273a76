#include "app/IconDrag.h"

#include "files/IconFile.h"
#include "files/PngFile.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <set>

namespace kw {

namespace {

// The file's name for a caption: the caption where it names a file, "icon" where it does not, and a
// number after it where the drag has one of that name already; in UTF-8, as the drop's URLs spell it,
// and shortened to a name the system takes (a real file name of 255 bytes gives a longer caption).
std::string PngFileName(const std::string& caption, std::set<std::string>& taken) {
    const std::string base =
        IsPlainFileName(caption) && !caption.empty() ? QString::fromStdString(caption).toStdString() : "icon";
    std::string name = FitFileName(base, ".png");
    for (int n = 2; taken.count(name) != 0; ++n)
        name = FitFileName(base, " (" + std::to_string(n) + ").png");
    taken.insert(name);
    return name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    TFileStream file(path, TFileStream::TMode::CreateNoFollow);
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

} // namespace

std::unique_ptr<QMimeData> IconsMimeData(const std::vector<const TIconObject*>& icons,
                                         const QString& folder) {
    if (!QDir().mkpath(folder))
        throw EFileError(folder.toStdString(), "the folder could not be made");
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    std::set<std::string> taken;
    for (const TIconObject* icon : icons) {
        const std::vector<uint8_t> png = EncodePng(IconRgbaImage(icon->Icon()));
        const QString path =
            QDir(folder).filePath(QString::fromStdString(PngFileName(icon->Caption(), taken)));
        WriteFile(QFile::encodeName(path).toStdString(), png);
        urls << QUrl::fromLocalFile(path);
        if (urls.size() == 1)
            data->setData(QStringLiteral("image/png"), QByteArray(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<qsizetype>(png.size())));
    }
    data->setUrls(urls);
    return data;
}

QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace kw
