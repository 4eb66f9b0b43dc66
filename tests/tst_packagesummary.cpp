// What the window tells of a firmware package before an upload: its blocks
// and whether one fits a unit, judged as the upload picks its block.
#include "firmware/packagesummary.h"
#include "sim/packagebuilder.h"

#include <QTemporaryDir>
#include <QtTest>

// Registers the builder's block type with the meta-type system, so a QTest data column can hold a
// list of blocks and QFETCH can read it back.
Q_DECLARE_METATYPE(PackageBuilder::Block)

namespace {

// Writes the built package to a file, loads it into the caller's RFP and builds a summary over it.
// A failed write or a result other than LoadOk ends the whole run through qFatal, so no test ever
// checks a summary of a package that did not load. The RFP comes from the caller and lives in the
// caller's scope.
PackageSummary summaryOf(const PackageBuilder &builder, RFP &package,
    const PackageSummary::McuNamer &namer = PackageSummary::McuNamer())
{
    // The static directory is made once and kept for the whole run; every call writes over the
    // same package.rfp.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.rfp"));
    if (!builder.writeTo(path) || package.loadRFP(path) != RFP::LoadOk)
        qFatal("test package not loaded");
    return PackageSummary(package, namer);
}

// Gives a block with only the MCU id set. Added raw, it puts a block without firmware data into
// the package.
PackageBuilder::Block emptyBlock(int mcuId)
{
    PackageBuilder::Block block;
    block.mcuId = mcuId;
    return block;
}

} // namespace

class TestPackageSummary : public QObject
{
    Q_OBJECT

private slots:
    void twoBlockPackageNamesAndVersionsEachBlock();
    void fitFollowsTheBlockTheUploadWouldPick_data();
    void fitFollowsTheBlockTheUploadWouldPick();
};

void TestPackageSummary::twoBlockPackageNamesAndVersionsEachBlock()
{
    const qint32 signatureId = 0x001E9705; // a package naming its MCU by signature
    PackageBuilder builder;
    builder.addBlock(2, PackageBuilder::samplePayloads(4, 26, 1), 2, 4, 812);
    builder.addBlock(signatureId, PackageBuilder::samplePayloads(1, 10, 2), 3, 0, 1);
    RFP package;
    // The namer names only the signature id. For id 2 it returns an empty string, and the expected
    // line then shows just "MCU id 2".
    const PackageSummary summary = summaryOf(builder, package,
        [](int id) { return id == 0x001E9705 ? QStringLiteral("ATMega1284P") : QString(); });

    QCOMPARE(summary.blocks().size(), 2);
    // The signature id is printed in decimal: 0x001E9705 is 2004741.
    QCOMPARE(summary.blockLines(),
        (QStringList { "MCU id 2: firmware 2.4.812 (120 bytes)",
            "ATMega1284P (MCU id 2004741): firmware 3.0.1 (14 bytes)" }));
    QCOMPARE(summary.fitFor(2), PackageSummary::Fit::Fits);
    QCOMPARE(summary.fitText(2), QStringLiteral("Fits this Ravix device (MCU id 2)."));
    QVERIFY(summary.refusalText(2).isEmpty());
    // Until a bootloader has answered nothing is claimed.
    QCOMPARE(summary.fitFor(-1), PackageSummary::Fit::NotKnown);
    QVERIFY(summary.refusalText(-1).isEmpty());
}

// Each row gives the raw blocks, the unit's MCU id (-1 while unknown), the expected fit as an int,
// and the refusal text, which is empty where no refusal is expected.
void TestPackageSummary::fitFollowsTheBlockTheUploadWouldPick_data()
{
    QTest::addColumn<QList<PackageBuilder::Block>>("blocks");
    QTest::addColumn<int>("unitMcuId");
    QTest::addColumn<int>("fit");
    QTest::addColumn<QString>("refusal");

    PackageBuilder two;
    two.addBlock(2, PackageBuilder::samplePayloads(2, 8))
        .addBlock(5, PackageBuilder::samplePayloads(2, 8));
    const QList<PackageBuilder::Block> twoBlocks = two.blocks();
    // The fit is stored as an int, so the column needs no meta-type of its own.
    const int fits = int(PackageSummary::Fit::Fits);
    const int doesNotFit = int(PackageSummary::Fit::DoesNotFit);
    const int notKnown = int(PackageSummary::Fit::NotKnown);
    const QString noneForUnit
        = QStringLiteral("The package holds no firmware for this Ravix device (MCU id 7).");
    const QString noneAtAll
        = QStringLiteral("The package holds no firmware that a Ravix bootloader can take.");

    QTest::newRow("second block fits") << twoBlocks << 5 << fits << QString();
    QTest::newRow("no block for the unit") << twoBlocks << 7 << doesNotFit << noneForUnit;
    QTest::newRow("unit not known yet") << twoBlocks << -1 << notKnown << QString();

    // Id 7 has an empty block first and a block with data after it. DoesNotFit shows that the fit
    // is judged on the first block with the unit's id, not on any block with that id.
    PackageBuilder shadowed;
    shadowed.addRawBlock(emptyBlock(7))
        .addBlock(7, PackageBuilder::samplePayloads(2, 8))
        .addBlock(2, PackageBuilder::samplePayloads(2, 8));
    QTest::newRow("an empty first block for the id is what the upload picks")
        << shadowed.blocks() << 7 << doesNotFit << noneForUnit;

    // No block can fit any unit: 300 does not fit in one byte, and the id-2 block is empty. So
    // even with the unit unknown the answer is DoesNotFit with the package-wide refusal, not
    // NotKnown.
    PackageBuilder unreportable;
    unreportable.addBlock(300, PackageBuilder::samplePayloads(2, 8)).addRawBlock(emptyBlock(2));
    QTest::newRow("ids beyond one byte and empty blocks fit no unit")
        << unreportable.blocks() << -1 << doesNotFit << noneAtAll;
}

void TestPackageSummary::fitFollowsTheBlockTheUploadWouldPick()
{
    QFETCH(QList<PackageBuilder::Block>, blocks);
    QFETCH(int, unitMcuId);
    QFETCH(int, fit);
    QFETCH(QString, refusal);

    // The rows hold finished blocks, so each one is added raw.
    PackageBuilder builder;
    for (const PackageBuilder::Block &block : blocks)
        builder.addRawBlock(block);
    RFP package;
    const PackageSummary summary = summaryOf(builder, package);
    QCOMPARE(int(summary.fitFor(unitMcuId)), fit);
    QCOMPARE(summary.refusalText(unitMcuId), refusal);
    // Where a refusal is expected, fitText must give the same words.
    if (!refusal.isEmpty())
        QCOMPARE(summary.fitText(unitMcuId), refusal);
}

QTEST_GUILESS_MAIN(TestPackageSummary)
#include "tst_packagesummary.moc"
