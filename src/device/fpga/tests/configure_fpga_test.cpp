// ConfigureFpga against the simulated module in a scratch working directory,
// its faults kept by a spy.
#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>
#include <string>

#include "fpga/bitstream.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/maker_backend.h"
#include "timing/clock.h"

using sim::Op;

namespace {

const QString kMissingFile = QStringLiteral(
    "Cannot run Frequency Meter -\n\nRBF File not found!\n(Please copy into run directory)");
const QString kMissingModule = QStringLiteral(
    "Cannot run Frequency Meter -\n\nTarvo-IC-II not found!\n(Please ensure device is attached)");
constexpr char kFile[] = "freq_cnt_top.rbf";

// What stands at the file name in the working directory.
enum class Entry { None, File, Directory, LinkToFile, LinkToDirectory, DanglingLink };

}  // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Op)

class ConfigureFpgaTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void missingFileShowsFileBoxAndCallsNothing_data();
  void missingFileShowsFileBoxAndCallsNothing();
  void libraryFailureShowsModuleBoxAndStops_data();
  void libraryFailureShowsModuleBoxAndStops();
  void everyStepSucceedsWithoutBox_data();
  void everyStepSucceedsWithoutBox();
  void unterminatedTextsKeepTheirBlanks();

 private:
  void place(Entry entry);
  void expectOneFault(const QString& text, report::FaultKind kind);
  uint64_t libraryCalls() const;

  std::optional<QTemporaryDir> dir_;
  QString previousDir_;
  std::unique_ptr<timing::ManualClock> clock_;
  std::unique_ptr<sim::SimModule> sim_;
  report::FaultSpy faults_;
};

void ConfigureFpgaTest::init() {
  previousDir_ = QDir::currentPath();
  dir_.emplace();
  QVERIFY(dir_->isValid());
  QVERIFY(QDir::setCurrent(dir_->path()));
  clock_ = std::make_unique<timing::ManualClock>();
  sim_ = std::make_unique<sim::SimModule>(*clock_);
  tarvoprg::SetBackend(sim_.get());
  faults_.clear();
}

void ConfigureFpgaTest::cleanup() {
  tarvoprg::SetBackend(nullptr);
  sim_.reset();
  clock_.reset();
  QDir::setCurrent(previousDir_);
  dir_.reset();
}

void ConfigureFpgaTest::place(Entry entry) {
  QDir here(dir_->path());
  auto writeFile = [](const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write("gateware") > 0);
  };
  switch (entry) {
    case Entry::None:
      break;
    case Entry::File:
      writeFile(here.filePath(kFile));
      break;
    case Entry::Directory:
      QVERIFY(here.mkdir(kFile));
      break;
    case Entry::LinkToFile:
      writeFile(here.filePath("real.rbf"));
      QVERIFY(QFile::link("real.rbf", here.filePath(kFile)));
      break;
    case Entry::LinkToDirectory:
      QVERIFY(here.mkdir("sub"));
      QVERIFY(QFile::link("sub", here.filePath(kFile)));
      break;
    case Entry::DanglingLink:
      QVERIFY(QFile::link("nowhere.rbf", here.filePath(kFile)));
      break;
  }
}

void ConfigureFpgaTest::expectOneFault(const QString& text, report::FaultKind kind) {
  QCOMPARE(faults_.faults.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(faults_.faults[0].text), text);
  QCOMPARE(faults_.faults[0].operation, std::string("ConfigureFpga"));
  QVERIFY(faults_.faults[0].kind == kind);
}

uint64_t ConfigureFpgaTest::libraryCalls() const {
  return sim_->calls(Op::PrgName) + sim_->calls(Op::PrgSerial) + sim_->calls(Op::PrgOpen) +
         sim_->calls(Op::PrgProgram);
}

void ConfigureFpgaTest::missingFileShowsFileBoxAndCallsNothing_data() {
  QTest::addColumn<Entry>("entry");
  QTest::newRow("nothing") << Entry::None;
  QTest::newRow("directory of that name") << Entry::Directory;
  QTest::newRow("link to a directory") << Entry::LinkToDirectory;
  QTest::newRow("dangling link") << Entry::DanglingLink;
}

void ConfigureFpgaTest::missingFileShowsFileBoxAndCallsNothing() {
  QFETCH(Entry, entry);
  place(entry);
  QVERIFY(!Freq_Cnt::ConfigureFpga(kFile, "", &faults_));
  expectOneFault(kMissingFile, report::FaultKind::ConfigurationFileMissing);
  QCOMPARE(sim_->calls(Op::PrgName), uint64_t{0});
  QCOMPARE(libraryCalls(), uint64_t{0});
  QVERIFY(!sim_->fpgaConfigured());
}

void ConfigureFpgaTest::libraryFailureShowsModuleBoxAndStops_data() {
  QTest::addColumn<bool>("attached");
  QTest::addColumn<std::optional<Op>>("failing");
  QTest::addColumn<uint32_t>("status");
  QTest::addColumn<int>("callsMade");  // how many of the four operations ran

  QTest::newRow("no module") << false << std::optional<Op>() << 0u << 1;
  QTest::newRow("name lookup fails") << true << std::optional(Op::PrgName) << 9u << 1;
  QTest::newRow("serial lookup fails") << true << std::optional(Op::PrgSerial) << 1u << 2;
  QTest::newRow("open fails, negative status")
      << true << std::optional(Op::PrgOpen) << 0xFFFFFFFFu << 3;
  QTest::newRow("programming fails") << true << std::optional(Op::PrgProgram) << 4u << 4;
}

void ConfigureFpgaTest::libraryFailureShowsModuleBoxAndStops() {
  QFETCH(bool, attached);
  QFETCH(std::optional<Op>, failing);
  QFETCH(uint32_t, status);
  QFETCH(int, callsMade);
  place(Entry::File);
  sim_->setAttached(attached);
  if (failing) sim_->failNext(*failing, status);

  QVERIFY(!Freq_Cnt::ConfigureFpga(kFile, "", &faults_));
  expectOneFault(kMissingModule, report::FaultKind::NoModule);
  // The library's status travels with the fault (the simulated module's own
  // "no module" status where none was injected).
  QCOMPARE(faults_.faults[0].status, int64_t{failing ? int32_t(status) : sim::kPrgNoModule});
  const Op order[] = {Op::PrgName, Op::PrgSerial, Op::PrgOpen, Op::PrgProgram};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(sim_->calls(order[i]), uint64_t{i < callsMade ? 1u : 0u});
  }
  QVERIFY(!sim_->fpgaConfigured());
}

void ConfigureFpgaTest::everyStepSucceedsWithoutBox_data() {
  QTest::addColumn<Entry>("entry");
  QTest::addColumn<QString>("candidate");
  QTest::addColumn<bool>("unterminated");
  QTest::addColumn<QString>("nameText");  // what the serial lookup and open receive
  const QString name = QStringLiteral("Other-Module");
  const QString user = QStringLiteral("<User_Defined>");
  QTest::newRow("regular file") << Entry::File << user << false << name;
  QTest::newRow("link to a file") << Entry::LinkToFile << user << false << name;
  QTest::newRow("candidate unlike the module")
      << Entry::File << QStringLiteral("TarvoIC-II") << false << name;
  QTest::newRow("name without closing zero")
      << Entry::File << user << true << name + QString(50 - name.size(), QLatin1Char(' '));
}

void ConfigureFpgaTest::everyStepSucceedsWithoutBox() {
  QFETCH(Entry, entry);
  QFETCH(QString, candidate);
  QFETCH(bool, unterminated);
  QFETCH(QString, nameText);
  place(entry);
  sim_->setModuleName("Other-Module");
  sim_->setUnterminatedTexts(unterminated);
  Q_UNUSED(candidate);  // the module-name candidate plays no part in configuring

  QVERIFY(Freq_Cnt::ConfigureFpga(kFile, "", &faults_));
  QVERIFY(faults_.faults.empty());
  QVERIFY(sim_->fpgaConfigured());
  // The library's own name, not the candidate, went on to the serial lookup and open.
  QCOMPARE(sim_->lastPrgName(), nameText.toStdString());
  QCOMPARE(libraryCalls(), uint64_t{4});

  // A second call configures the module again from the file.
  sim_->setFpgaConfigured(false);
  QVERIFY(Freq_Cnt::ConfigureFpga(kFile, "", &faults_));
  QVERIFY(sim_->fpgaConfigured());
  QCOMPARE(libraryCalls(), uint64_t{8});
  QVERIFY(faults_.faults.empty());
}

// The maker library's stand-in writes its name and serial number without a
// closing zero, so the texts run to the end of the blank-filled buffers.
void ConfigureFpgaTest::unterminatedTextsKeepTheirBlanks() {
  std::string error;
  std::unique_ptr<tarvoprg::Backend> maker = tarvoprg::LoadMakerBackend(error);
  QVERIFY2(maker != nullptr, error.c_str());
  void* library = ::dlopen("libtarvoprg.so", RTLD_NOW | RTLD_NOLOAD);
  QVERIFY(library != nullptr);
  auto log = reinterpret_cast<const char* (*)()>(::dlsym(library, "FakeMakerLog"));
  auto reset = reinterpret_cast<void (*)()>(::dlsym(library, "FakeMakerReset"));
  QVERIFY(log != nullptr && reset != nullptr);
  reset();
  tarvoprg::SetBackend(maker.get());
  place(Entry::File);

  const bool configured = Freq_Cnt::ConfigureFpga(kFile, "", &faults_);
  tarvoprg::SetBackend(nullptr);
  const std::string calls = log();
  ::dlclose(library);

  QVERIFY(configured);
  QVERIFY(faults_.faults.empty());
  const std::string name = "[Fake-IC-II" + std::string(40, ' ') + "]";
  const std::string serial = "[FK0001" + std::string(44, ' ') + "]";
  std::string expected = "GetTarvoICDeviceName index=1 length=50\n";
  expected += "GetTarvoICDeviceSerialNumber name=" + name + " index=0 length=50\n";
  expected += "OpenSpecifiedTarvoICDevice name=" + name + " serial=" + serial + "\n";
  expected += "ProgramTarvoICDevice handle=BEEF0001 file=[freq_cnt_top.rbf]\n";
  QCOMPARE(calls, expected);
}

QTEST_MAIN(ConfigureFpgaTest)
#include "configure_fpga_test.moc"
