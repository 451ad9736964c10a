// quorix: programs a 2 KB AVR microcontroller over a parallel-port cable.
// With --simulate it runs the same program on a simulated PC with a device
// on its LPT1 cable (any cable of the table, --simulate-cable), so it can be
// tried without the hardware.
#include "Cables.h"
#include "ChipFacts.h"
#include "HostMachine.h"
#include "Parts.h"
#include "Quorix.h"
#include "SimulatedBench.h"
#include "SimulatedChipNotice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

const QCommandLineOption kSimulate(QStringLiteral("simulate"),
                                   QStringLiteral("Run on a simulated PC with a chip on each of LPT1 "
                                                  "(0x378), LPT2 (0x278) and LPT3 (0x3BC); --simulate=PART "
                                                  "puts that part in their sockets."));

// --simulate=PART: the parser has no options whose value may be left out,
// so the part is taken off the argument first and the rest is the flag.
// Any name the parts table knows (short ids too) puts the simulated chip
// of that part's name in the sockets.
bool TakeSimulatedChip(int argc, char** argv, const simulator::ChipFacts*& pChip)
{
    static char szSimulate[] = "--simulate";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with("--simulate="))
            continue;
        const std::string_view name = argument.substr(std::strlen(szSimulate) + 1);
        const PartInfo* pPart = FindPartByName(name);
        pChip = pPart != nullptr ? simulator::FindChipByName(pPart->pszName) : nullptr;
        if (pChip == nullptr) {
            std::fprintf(stderr, "quorix: --simulate takes a part name (%s), not '%.*s'\n", PartNames().c_str(),
                         static_cast<int>(name.size()), name.data());
            return false;
        }
        argv[i] = szSimulate;
    }
    return true;
}

const QCommandLineOption kSimulateNoLpt(QStringLiteral("simulate-no-lpt"),
                                        QStringLiteral("With --simulate: the simulated PC has no parallel port, as "
                                                       "most PCs now; its USBasp, Arduino and serial cable are "
                                                       "there."));

const QCommandLineOption kSimulateCable(QStringLiteral("simulate-cable"),
                                        QStringLiteral("With --simulate: the simulated chips hang on this cable "
                                                       "(default quorix; 'quorix-cli cables' lists them)."),
                                        QStringLiteral("NAME"));

void DescribeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Programs a 2 KB (1024-word) AVR microcontroller over a parallel-port ISP cable."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kSimulate);
    parser.addOption(kSimulateCable);
    parser.addOption(kSimulateNoLpt);
}

// Help and version need no display, so they are answered before the GUI
// starts (which would fail without one).
bool NeedsNoWindow(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* pszOption : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], pszOption) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const simulator::ChipFacts* pChip = &simulator::DesignChip();
    if (!TakeSimulatedChip(argc, argv, pChip))
        return 1;
    if (NeedsNoWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral("4.0"));
        QCommandLineParser parser;
        DescribeCommandLine(parser);
        parser.process(app);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("4.0"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorix/icon-256.png")));
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.process(app);

    // Before the bench: it outlives every save error the bench reports.
    CSimulatedChipNotice notice;
    std::unique_ptr<platform::HostMachine> pHost;
    std::unique_ptr<SimulatedBench> pBench;
    const QString strSimulateCable = parser.value(kSimulateCable);
    if (!strSimulateCable.isEmpty() && !parser.isSet(kSimulate)) {
        std::fputs("quorix: --simulate-cable needs --simulate\n", stderr);
        return 2;
    }
    if (parser.isSet(kSimulateNoLpt) && !parser.isSet(kSimulate)) {
        std::fputs("quorix: --simulate-no-lpt needs --simulate\n", stderr);
        return 2;
    }
    if (parser.isSet(kSimulate)) {
        try {
            pBench = std::make_unique<SimulatedBench>(SimulatedBench::DefaultStateFile(*pChip), *pChip,
                                                      !parser.isSet(kSimulateNoLpt));
        } catch (const std::runtime_error& error) {
            QMessageBox::critical(nullptr, QStringLiteral("Quorix"),
                                  QStringLiteral("Simulated chip: %1").arg(QString::fromLocal8Bit(error.what())));
            return 1;
        }
        // A change the chip could not keep is shown as the operation makes it.
        SimulatedBench* pShown = pBench.get();
        QObject::connect(
            &notice, &CSimulatedChipNotice::saveFailed, &notice,
            [pShown] {
                if (const std::string strError = pShown->TakeSaveError(); !strError.empty())
                    QMessageBox::warning(nullptr, QStringLiteral("Quorix"),
                                         QStringLiteral("Simulated chip: %1").arg(QString::fromStdString(strError)));
            },
            Qt::QueuedConnection);
        pBench->SetOnSaveError([&notice] { emit notice.saveFailed(); });
        if (!strSimulateCable.isEmpty()) {
            const CableInfo* pCable = FindCable(strSimulateCable.toStdString());
            if (pCable == nullptr) {
                std::fprintf(stderr, "quorix: unknown cable '%s' (cables: %s)\n", qPrintable(strSimulateCable),
                             CableNames().c_str());
                return 2;
            }
            pBench->SetCable(*pCable);
        }
        platform::InstallMachine(&pBench->Machine());
    } else {
        pHost = std::make_unique<platform::HostMachine>();
        platform::InstallMachine(pHost.get());
    }

    CQuorixApp theApp;
    return theApp.Run();
}
