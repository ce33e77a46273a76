#include "app/IconDrag.h"

#include "files/IconFile.h"
#include "files/PngFile.h"
#include "platform/Errors.h"

#include <QDir>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

namespace kw {

namespace {

// The file's name for a caption: the caption where it names a file, "icon" where it does not, and a
// number after it where the drag has one of that name already.
QString PngFileName(const std::string& caption, QSet<QString>& taken) {
    const QString base = IsPlainFileName(caption) && !caption.empty() ? QString::fromStdString(caption)
                                                                      : QStringLiteral("icon");
    QString name = base + ".png";
    for (int n = 2; taken.contains(name); ++n)
        name = QStringLiteral("%1 (%2).png").arg(base).arg(n);
    taken.insert(name);
    return name;
}

void WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit())
        throw EFileError(path.toStdString(), file.errorString().toStdString());
}

} // namespace

std::unique_ptr<QMimeData> IconsMimeData(const std::vector<const TIconObject*>& icons,
                                         const QString& folder) {
    if (!QDir().mkpath(folder))
        throw EFileError(folder.toStdString(), "the folder could not be made");
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QSet<QString> taken;
    for (const TIconObject* icon : icons) {
        const std::vector<uint8_t> png = EncodePng(IconRgbaImage(icon->Icon()));
        const QString path = QDir(folder).filePath(PngFileName(icon->Caption(), taken));
        WriteFile(path, png);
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
