/*
 * Replays every saved input of each fuzz target through that target's entry function, so the
 * inputs kept in the corpus and regressions folders under RAVIX_FUZZ_DIR keep passing. Targets
 * pairs each folder name with its entry function. replay_data makes one row per file, named by its
 * path relative to that root. replay reads the file and fails with whatever non-empty text the
 * entry returns.
 */
#include "fuzz/fuzzentry.h"

#include <QDir>
#include <QtTest>
#include <iterator>

namespace {

struct FuzzTarget
{
    const char *name; // the folder under fuzz/corpus and fuzz/regressions
    // Returns an empty string when the input was handled as expected; otherwise it returns the
    // failure text that replay reports.
    QString (*entry)(const uint8_t *data, size_t size);
};

const FuzzTarget Targets[] = {
    { "rfp", FuzzEntry::firmwarePackage },
    { "replies", FuzzEntry::replyFrame },
    { "upload", FuzzEntry::bootloaderUpload },
};

// Lists plain files only, sorted by name so that rows come in a stable order; a folder that does
// not exist yields an empty list.
QStringList inputFiles(const QString &folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

} // namespace

class TestFuzzRegress : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test and so before any entry is called.
    void initTestCase() { FuzzEntry::silenceLog(); }

    // A wrong folder would leave the replay with nothing to run.
    void everyTargetHasSeeds()
    {
        for (const FuzzTarget &target : Targets)
            QVERIFY2(!inputFiles(QStringLiteral(RAVIX_FUZZ_DIR "/corpus/") + target.name).isEmpty(),
                target.name);
    }

    void replay_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        // The row holds an index into Targets rather than the function itself, since an int column
        // needs no extra metatype registration.
        for (int index = 0; index < int(std::size(Targets)); ++index) {
            for (const char *kind : { "corpus", "regressions" }) {
                const QString folder
                    = QStringLiteral(RAVIX_FUZZ_DIR "/%1/%2")
                          .arg(QLatin1String(kind), QLatin1String(Targets[index].name));
                for (const QString &path : inputFiles(folder)) {
                    const QString row = QDir(RAVIX_FUZZ_DIR).relativeFilePath(path);
                    QTest::newRow(qPrintable(row)) << index << path;
                }
            }
        }
    }

    void replay()
    {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray input = file.readAll();
        const QString failure = Targets[target].entry(
            reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegress)
#include "tst_fuzz_regress.moc"
