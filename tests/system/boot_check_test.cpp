// The boot check on loop devices of the test's own and an /etc/fstab of its own: a table of fstab
// cases, each with the verdict and findings of every line, held against what findmnt --verify
// reports for the same file (every problem it sees must be reported too), and the mount table of
// the test unchanged after each case; a mount that does not answer stopped within the bound;
// crypttab cases; and the mends, each changing exactly its line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "boot/boot_check.hpp"
#include "boot/boot_check_texts.hpp"
#include "core/mounts.hpp"
#include "core/process.hpp"
#include "core/texts.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"
#include "support/system_log.hpp"
#include "support/language.hpp"

namespace kelvari::test {
namespace {

using Kind = BootFindingKind;
using V = BootVerdict;

// What one line must come out as: its verdict, findings it must have (others may be there too),
// findings it must not have, and, when given, exactly the mends it offers.
struct Expect {
  // Compared for equality, and so stricter than the two finding lists below, which are looked up
  // one kind at a time.
  V verdict;
  std::vector<Kind> has;
  std::vector<Kind> lacks = {};
  // Left out, the mends are not compared at all; an empty vector claims that the line offers none.
  // Whole vectors are compared, so the order counts too: {add_nofail, remove_line} does not match
  // the same two the other way round.
  std::optional<std::vector<BootMend>> mends = std::nullopt;
};

// The test's devices and paths, made on first use.
class Devices {
 public:
  // Makes just the scratch directory. A loop device comes into being when a placeholder or a case
  // first asks for it, so a case pays for the filesystems it names and no others.
  Devices() : dir_(make_scratch_dir("boot")) {}
  // Replaces the placeholders in a text by real paths, labels and UUIDs. The value is worked out
  // anew for every occurrence, so whatever stands behind a mark must give the same answer when
  // asked again. The mends test relies on this: it fills its expected lines separately from the
  // file content and compares them byte for byte.
  std::string fill(std::string text) {
    auto put = [&](const std::string& mark, const std::function<std::string()>& value) {
      // The search starts at the beginning again after each replacement, so a value must not
      // contain its own mark, or the loop would not end. The closing brace is part of the mark,
      // which keeps {DIR} from matching inside {DIR2}.
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), value());
    };
    put("{EXT4_UUID}", [&] { return uuid_of(ext4().path()); });
    // The call comes first because ext4() sets label_; read before it, the label would be empty on
    // first use.
    put("{EXT4_LABEL}", [&] { ext4(); return label_; });
    put("{EXT4_DEV}", [&] { return ext4().path(); });
    put("{BTRFS_UUID}", [&] { return uuid_of(btrfs().path()); });
    put("{VFAT_DEV}", [&] { return device("vfat").path(); });
    // mkfs.ntfs and mkfs.fat may give two devices made at once the same serial number: these
    // are named by their nodes, so that a test alongside cannot take their place.
    put("{NTFS_DEV}", [&] { return device("ntfs").path(); });
    put("{SWAP_UUID}", [&] { return uuid_of(device("swap").path()); });
    // The empty type makes a device without a filesystem. The crypttab test takes this same device
    // and writes its LUKS header on it, so a text filled after that would no longer get a blank
    // one here.
    put("{BLANK_DEV}", [&] { return device("").path(); });
    put("{PARTUUID}", [&] { return probe_value(partitioned().partition(1), "PART_ENTRY_UUID"); });
    // As with the ext4 label, partlabel_ has no value until partitioned() has run.
    put("{PARTLABEL}", [&] { partitioned(); return partlabel_; });
    put("{LINK}", [&] {
      const std::string link = dir_ + "/link-to-device";
      if (!file_exists(link)) {
        EXPECT_EQ(::symlink(ext4().path().c_str(), link.c_str()), 0);
      }
      return link;
    });
    // A fixed UUID that must belong to no device. The mends test looks for its first eight digits
    // in the system log and the crypttab test writes it out in full, so a change here has to be
    // made there too.
    put("{MISSING_UUID}", [] { return std::string("0badc0de-0000-4000-8000-00000000beef"); });
    // Gives the path without making anything there; the missing folder is the point of the cases
    // that use it.
    put("{NODIR}", [&] { return dir_ + "/not-there"; });
    put("{FILE}", [&] {
      const std::string file = dir_ + "/a-file";
      write_file(file, "x");
      return file;
    });
    // The folder names matter beyond this function: cases prepare "first/inner" or mount a device
    // on folder("first") and rely on that being what {DIR} stands for.
    put("{DIR2}", [&] { return folder("second"); });
    put("{DIR}", [&] { return folder("first"); });
    return text;
  }
  // The label carries the process id, so that two test processes running side by side do not both
  // own a device with the same label and LABEL= stays unambiguous. Process 12345 gets "kb12345",
  // well within the 16 bytes ext4 allows.
  LoopDevice& ext4() {
    if (!ext4_) {
      label_ = "kb" + std::to_string(::getpid());
      ext4_ = std::make_unique<LoopDevice>(32, "ext4", label_);
    }
    return *ext4_;
  }
  LoopDevice& btrfs() { return device("btrfs"); }
  // Keeps one device for each type, so two marks of one type in a text mean the same device. Sizes
  // are in MiB; btrfs gets 128 because mkfs.btrfs refuses a device as small as the 32 the others
  // get. The returned reference stays good when more types are added, since a std::map does not
  // move its elements.
  LoopDevice& device(const std::string& type) {
    auto& held = others_[type];
    if (!held) held = std::make_unique<LoopDevice>(type == "btrfs" ? 128 : 32, type);
    return *held;
  }
  // Makes the disk, its partition, the partition's name and its ext4 in one go, in that order: the
  // name and the filesystem need the partition to exist. PARTLABEL= finds the name given in the
  // partition table, not a filesystem label, which is left empty here.
  LoopDevice& partitioned() {
    if (!partitioned_) {
      partitioned_ = std::make_unique<LoopDevice>(40);
      partitioned_->partition_gpt();
      partlabel_ = "kbp" + std::to_string(::getpid());
      partitioned_->name_partition(1, partlabel_);
      partitioned_->make_filesystem("ext4", "", partitioned_->partition(1));
    }
    return *partitioned_;
  }
  // May be called again for the same name: the result of mkdir is not looked at, so an existing
  // folder is fine. It makes one level, so the parent must be there already; "first/inner" works
  // because {DIR} in the same case's fstab made "first" before.
  std::string folder(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    ::mkdir(path.c_str(), 0755);
    return path;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, label_, partlabel_;
  std::unique_ptr<LoopDevice> ext4_, partitioned_;
  std::map<std::string, std::unique_ptr<LoopDevice>> others_;
};

// A program hidden for the test: /dev/null bound over it in the test's own namespace (a file
// without an execute bit is no program, even for root).
class Hidden {
 public:
  // Looks for the program in each of the usual directories and covers every distinct file it
  // finds. What could not be mounted is not remembered, so the destructor undoes exactly the
  // mounts made here.
  explicit Hidden(const std::string& program) {
    for (const std::string dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
      char real[4096];
      const std::string path = dir + program;
      // realpath fails where the program does not exist, and that directory is passed over. Where
      // /bin is a link to /usr/bin, both paths lead to one file; remembering the resolved name
      // keeps it from being covered twice.
      if (::realpath(path.c_str(), real) && !seen_.count(real)) {
        seen_.insert(real);
        if (::mount("/dev/null", real, nullptr, MS_BIND, nullptr) == 0) hidden_.push_back(real);
      }
    }
  }
  ~Hidden() {
    // Detached rather than plainly unmounted, so that the cover goes away even if something still
    // holds it open.
    for (const auto& path : hidden_) ::umount2(path.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same paths a second time.
  Hidden(const Hidden&) = delete;
  Hidden& operator=(const Hidden&) = delete;

 private:
  std::set<std::string> seen_;
  std::vector<std::string> hidden_;
};

// One row of the table: an fstab text and what the check must say of it. Fields left out at the
// end of a row mean no known errors of findmnt, no preparation and nothing hidden.
struct Case {
  // Becomes part of the gtest name, so it must be unique and made of letters and digits, without
  // blanks or dashes.
  const char* name;
  std::string fstab;  // with the placeholders of Devices
  // One entry for each line the check returns, in file order; the test stops if the counts differ.
  std::vector<Expect> lines;
  // findmnt --verify messages that are known to be wrong here, with the reason in the case's name.
  std::vector<std::string> findmnt_wrong = {};
  // Runs after the placeholders are filled, so the devices and folders named in the text exist by
  // then, and before the fstab is put in place and the check starts.
  std::function<void(Devices&)> prepare = {};
  std::string hide = {};  // a program hidden for the case
};

// gtest finds this by argument lookup, so it must stay in the namespace of Case. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The findings that stand for a findmnt --verify message.
std::vector<Kind> kinds_for(const std::string& message) {
  // Each entry pairs a piece of a message with the findings that may answer for it, any one of
  // which is enough. Findmnt's "unreachable target", for example, is answered by a missing folder
  // as well as by one the mount would make itself.
  const std::vector<std::pair<std::string, std::vector<Kind>>> table = {
      {"target specified more than once", {Kind::duplicate_mount_point}},
      {"wrong order:", {Kind::order_before_parent}},
      {"unreachable on boot required target", {Kind::mount_point_missing, Kind::mount_point_made_by_mount}},
      {"unreachable target", {Kind::mount_point_missing, Kind::mount_point_made_by_mount}},
      {"target is not a directory", {Kind::mount_point_not_directory}},
      {"non-canonical target path", {Kind::mount_point_not_canonical}},
      {"unreachable on boot required source", {Kind::source_missing}},
      {"unreachable source", {Kind::source_missing}},
      {"unreachable:", {Kind::source_missing}},
      {"unsupported source tag", {Kind::source_unsupported_tag}},
      {"is a directory or regular file", {Kind::source_not_block_device}},
      {"is not a block device", {Kind::source_not_block_device}},
      {"seems unsupported by the current kernel", {Kind::type_not_in_kernel, Kind::mount_helper_missing}},
      {"cannot detect on-disk filesystem type", {Kind::no_filesystem_on_device, Kind::source_missing, Kind::source_unsupported_tag}},
      {"does not match with on-disk", {Kind::type_mismatch, Kind::swap_not_swap}},
      {"recommended root FS passno is 1", {Kind::root_pass_not_one}},
      {"FS type is recommended for bind", {Kind::none_type_without_bind}},
      {"unsupported swaparea discard policy", {Kind::swap_option_invalid}},
      {"failed to parse swaparea priority option", {Kind::swap_option_invalid}},
  };
  // The first piece found in the message decides, so a piece that is contained in another must
  // stand below the longer one.
  for (const auto& [part, kinds] : table)
    if (message.find(part) != std::string::npos) return kinds;
  // An empty list means the message is unknown. The caller treats that as a failure, so new
  // wording from findmnt cannot slip through unnoticed.
  return {};
}

// findmnt --verify --verbose: a block for each line it parsed (the target, then "   [W] ...",
// "   [E] ..." or "   [ ] ..." lines); the problems of each block.
std::vector<std::vector<std::string>> findmnt_problems(const std::string& file) {
  const RunResult run = run_program({"findmnt", "--verify", "--verbose", "--tab-file", file});
  std::vector<std::vector<std::string>> blocks;
  std::size_t start = 0;
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    // The last line may lack its line feed; start then ends up past the size and the loop is over.
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    // The closing success message is not a target; taken for one, it would add a block and upset
    // the pairing with the lines of the check.
    if (line.empty() || line.rfind("Success,", 0) == 0) continue;
    // Whatever is not indented with a bracket names a target and opens a new block. The block
    // stays empty if no problem follows, which keeps one block for each line, good or bad.
    if (line.rfind("   [", 0) != 0) {
      blocks.emplace_back();
      continue;
    }
    // In "   [W] text" the letter is at index 4 and the message starts at index 7. Lines with a
    // blank between the brackets are plain information and are dropped.
    if (!blocks.empty() && line.size() > 7 && (line[4] == 'W' || line[4] == 'E')) blocks.back().push_back(line.substr(7));
  }
  return blocks;
}

// Text for failure messages. Verdict and severity are printed as the numbers of their enums; the
// findings are put into words by boot_finding_text.
std::string describe(const BootLine& line) {
  std::string text = "line " + std::to_string(line.number) + " \"" + line.text + "\" verdict " +
                     std::to_string(static_cast<int>(line.verdict)) + ":";
  ScopedLanguage language(true);
  for (const auto& found : line.findings) text += "\n  [" + std::to_string(static_cast<int>(found.severity)) + "] " + boot_finding_text(line, found);
  language.choose_english(false);
  return text;
}

// Holds no state: each case makes its devices, its fstab and its hidden program in the test body,
// so nothing carries over to the next.
class BootCheckCases : public testing::TestWithParam<Case> {};

// Two comparisons in one test. First the check's lines are held against the table; then findmnt
// reads the same fstab, and each problem it reports must have a matching finding. The second goes
// one way: the check may report more than findmnt does.
TEST_P(BootCheckCases, EveryLineGetsItsVerdictAndWhatFindmntSeesIsReportedToo) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("findmnt");
  KELVARI_REQUIRE_TOOL("unshare");
  const Case& c = GetParam();
  const std::string kernel = read_file("/proc/filesystems");
  // The placeholder {VFAT_DEV} marks the case that expects type_not_in_kernel. The tab and line
  // feed around the name make it match a whole entry of /proc/filesystems. This is asked before
  // any device is made.
  if (c.fstab.find("VFAT") != std::string::npos && kernel.find("\tvfat\n") != std::string::npos)
    GTEST_SKIP() << "this kernel has a vfat driver; the case needs one without";
  Devices devices;
  // Filling comes before prepare and before the program is hidden, because it runs the tools that
  // make the filesystems.
  const std::string content = devices.fill(c.fstab);
  if (c.prepare) c.prepare(devices);
  // Held to the end of the test, so the program stays hidden during the check. It is destroyed
  // before the devices, in the reverse order of declaration.
  std::unique_ptr<Hidden> hidden;
  if (!c.hide.empty()) hidden = std::make_unique<Hidden>(c.hide);
  PrivateFstab fstab(content);
  // Read after the test has made its own mounts (those of prepare and the hidden program), so that
  // a difference later can come from the check alone.
  const std::string mounts_before = read_file(mountinfo_path);

  BootCheckPaths paths;
  // A name in the scratch directory that nothing creates, which keeps the machine's own crypttab
  // out of the result.
  paths.crypttab = devices.dir() + "/no-crypttab";
  const BootCheckResult result = check_boot_entries(paths);

  EXPECT_EQ(read_file(mountinfo_path), mounts_before) << "the check changed the mount table";
  EXPECT_EQ(fstab.read(), content) << "the check changed /etc/fstab";
  ASSERT_TRUE(result.fstab_read);
  // Stops the test here, as the loop below uses one index for both lists.
  ASSERT_EQ(result.lines.size(), c.lines.size()) << content;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const BootLine& line = result.lines[i];
    const Expect& expect = c.lines[i];
    EXPECT_EQ(line.verdict, expect.verdict) << describe(line);
    for (Kind kind : expect.has) EXPECT_TRUE(line.has(kind)) << "finding " << static_cast<int>(kind) << " missing\n" << describe(line);
    for (Kind kind : expect.lacks) EXPECT_FALSE(line.has(kind)) << "finding " << static_cast<int>(kind) << " there\n" << describe(line);
    if (expect.mends) {
      EXPECT_EQ(line.mends, *expect.mends) << describe(line);
    }
    // Every finding has its words, in both languages.
    for (const auto& found : line.findings) {
      EXPECT_FALSE(boot_finding_text(line, found).empty());
      ScopedLanguage language(true);
      EXPECT_FALSE(boot_finding_text(line, found).empty());
      language.choose_english(false);
    }
  }

  // findmnt reads the lines libmount can parse, one block each.
  std::vector<const BootLine*> parsed;
  // Findmnt's blocks carry no line numbers and are matched by position, so the lines it cannot
  // parse have to be left out first. In LineNotUnderstood the second line of the file is thereby
  // parsed[0].
  for (const auto& line : result.lines)
    if (!line.has(Kind::not_understood)) parsed.push_back(&line);
  const auto blocks = findmnt_problems(fstab_path);
  // findmnt --verify stops at a line it cannot parse (mount -a goes on with the next).
  if (parsed.size() != result.lines.size() && blocks.empty()) return;
  // With unequal counts every later message would be held against the wrong line, so the full
  // output is shown and the comparison ends.
  ASSERT_EQ(blocks.size(), parsed.size()) << run_program({"findmnt", "--verify", "--verbose", "--tab-file", fstab_path}).out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (const std::string& message : blocks[i]) {
      bool known_wrong = false;
      // A piece of the message is enough to excuse it, and it is excused for all lines of the
      // case; the pieces in the table should therefore be as long as the message allows.
      for (const auto& wrong : c.findmnt_wrong) known_wrong = known_wrong || message.find(wrong) != std::string::npos;
      if (known_wrong) continue;
      const auto kinds = kinds_for(message);
      ASSERT_FALSE(kinds.empty()) << "findmnt says something the table does not know: " << message;
      bool reported = false;
      for (Kind kind : kinds) reported = reported || parsed[i]->has(kind);
      EXPECT_TRUE(reported) << "findmnt: " << message << "\n" << describe(*parsed[i]);
    }
  }
}

using M = BootMend;
// What an ordinary good line must show. AutoType spells out its own list because its type comes
// from the device, and swap lines because they are not mounted in the replay. It must stay above
// the table, which copies it while being initialised.
const std::vector<Kind> mounts = {Kind::source_found, Kind::mount_point_found, Kind::type_found, Kind::replay_mounted};

// Puts a folder "inside" on the btrfs filesystem itself, where only a mount of it shows it.
void folder_on_btrfs(Devices& devices) {
  // The filesystem is mounted away from {DIR}, so "inside" exists on btrfs but not in the folder
  // beneath the mount point. It must be unmounted again before the check: a filesystem already
  // mounted elsewhere is not tried in the replay, and the case expects replay_mounted. The plain
  // unmount fails if something still uses it, instead of leaving it behind.
  const std::string at = make_scratch_dir("btrfs-inside");
  devices.btrfs().mount_at(at);
  ASSERT_EQ(::mkdir((at + "/inside").c_str(), 0755), 0);
  ASSERT_EQ(::umount2(at.c_str(), 0), 0);
}

// Within a row, each inner brace is one line: verdict, findings required, findings forbidden,
// mends. The rows fix what nofail forgives: a missing source changes from stops_boot to skipped,
// while a missing folder or an option the mount refuses still stops the boot. A folder missing
// beneath another line's mount point gets no create_folder mend, only remove_line.
const Case cases[] = {
    {"ByUuid", "UUID={EXT4_UUID} {DIR} ext4 defaults 0 2\n", {{V::ok, mounts, {}, std::vector<M>{}}}},
    {"ByLabel", "LABEL={EXT4_LABEL} {DIR} ext4 defaults,noatime 0 2\n", {{V::ok, mounts}}},
    {"ByNode", "{EXT4_DEV} {DIR} ext4 defaults 0 0\n", {{V::ok, mounts}}},
    {"ByPartuuid", "PARTUUID={PARTUUID} {DIR} ext4 defaults 0 2\n", {{V::ok, mounts}}},
    {"ByPartlabel", "PARTLABEL={PARTLABEL} {DIR} ext4 defaults 0 2\n", {{V::ok, mounts}}},
    {"ByLink", "{LINK} {DIR} ext4 defaults 0 2\n", {{V::ok, mounts}}},
    {"Btrfs", "UUID={BTRFS_UUID} {DIR} btrfs defaults,compress=zstd 0 0\n", {{V::ok, mounts}}},
    {"AutoType", "UUID={EXT4_UUID} {DIR} auto defaults 0 0\n", {{V::ok, {Kind::type_from_device, Kind::replay_mounted}}}},
    {"MissingWithoutNofailStopsTheBoot", "UUID={MISSING_UUID} {DIR} ext4 defaults 0 2\n",
     {{V::stops_boot, {Kind::source_missing}, {Kind::replay_mounted}, std::vector<M>{M::add_nofail, M::remove_line}}}},
    {"MissingWithNofailIsSkipped", "UUID={MISSING_UUID} {DIR} ext4 defaults,nofail 0 2\n",
     {{V::skipped, {Kind::source_missing}, {}, std::vector<M>{M::remove_line}}}},
    {"MissingNodeWithNofailIsSkipped", "/dev/kelvari-no-such-node {DIR} ext4 nofail 0 0\n", {{V::skipped, {Kind::source_missing}}}},
    {"MissingNoautoIsSkipped", "UUID={MISSING_UUID} {DIR} ext4 noauto 0 0\n",
     {{V::skipped, {Kind::noauto, Kind::source_missing}, {}, std::vector<M>{M::remove_line}}}},
    {"MissingFolderStopsTheBootEvenWithNofail", "UUID={EXT4_UUID} {NODIR} ext4 defaults,nofail 0 2\n",
     {{V::stops_boot, {Kind::mount_point_missing}, {}, std::vector<M>{M::create_folder, M::remove_line}}}},
    {"MountPointIsAFile", "UUID={EXT4_UUID} {FILE} ext4 defaults 0 0\n", {{V::stops_boot, {Kind::mount_point_not_directory}}}},
    {"BadOptionFailsTheReplay", "UUID={EXT4_UUID} {DIR} ext4 defaults,no_such_option 0 2\n", {{V::stops_boot, {Kind::replay_failed}}}},
    {"BadOptionIsNotForgivenByNofail", "UUID={EXT4_UUID} {DIR} ext4 nofail,data=sometimes 0 2\n",
     {{V::stops_boot, {Kind::replay_failed}}}},
    {"VfatWithoutAKernelDriver", "{VFAT_DEV} {DIR} vfat defaults 0 0\n", {{V::stops_boot, {Kind::type_not_in_kernel}}}},
    {"TypeMismatch", "UUID={EXT4_UUID} {DIR} btrfs defaults 0 0\n", {{V::stops_boot, {Kind::type_mismatch}}}},
    {"BlankDevice", "{BLANK_DEV} {DIR} ext4 defaults 0 0\n", {{V::stops_boot, {Kind::no_filesystem_on_device}}}},
    {"BlankDeviceAuto", "{BLANK_DEV} {DIR} auto defaults 0 0\n", {{V::stops_boot, {Kind::no_filesystem_on_device}}}},
    {"UnknownTag", "FOO=bar {DIR} ext4 defaults 0 0\n", {{V::stops_boot, {Kind::source_unsupported_tag}}}},
    {"Swap", "UUID={SWAP_UUID} none swap sw 0 0\n", {{V::ok, {Kind::source_found}, {Kind::replay_mounted}}}},
    {"SwapMissing", "UUID={MISSING_UUID} none swap sw 0 0\n",
     {{V::stops_boot, {Kind::source_missing}, {}, std::vector<M>{M::add_nofail, M::remove_line}}}},
    {"SwapMissingNofail", "UUID={MISSING_UUID} none swap sw,nofail 0 0\n", {{V::skipped, {Kind::source_missing}}}},
    {"SwapBadPriority", "UUID={SWAP_UUID} none swap sw,pri=high 0 0\n", {{V::stops_boot, {Kind::swap_option_invalid}}}},
    {"SwapOnExt4", "UUID={EXT4_UUID} none swap sw 0 0\n", {{V::stops_boot, {Kind::swap_not_swap}}}},
    {"TwoLinesOneMountPoint", "UUID={EXT4_UUID} {DIR} ext4 defaults 0 0\nUUID={BTRFS_UUID} {DIR} btrfs defaults 0 0\n",
     {{V::ok, {Kind::duplicate_mount_point, Kind::replay_mounted}}, {V::ok, {Kind::duplicate_mount_point, Kind::replay_mounted}}}},
    {"TwoLinesOneDevice", "UUID={EXT4_UUID} {DIR} ext4 defaults 0 0\n{EXT4_DEV} {DIR2} ext4 defaults 0 0\n",
     {{V::ok, {Kind::duplicate_device}}, {V::ok, {Kind::duplicate_device}}}},
    {"ChildBeforeItsParent", "UUID={EXT4_UUID} {DIR}/inner ext4 defaults 0 0\nUUID={BTRFS_UUID} {DIR} btrfs defaults 0 0\n",
     {{V::ok, {Kind::order_before_parent, Kind::replay_mounted}}, {V::ok, {Kind::replay_mounted}, {Kind::order_before_parent}}},
     {},
     [](Devices& d) { d.folder("first/inner"); }},
    // findmnt looks for the folder under the parent's mount point on the disk below, where the
    // boot never looks for it: the replay mounts the parent first and finds it on the parent.
    {"ChildFolderOnTheParentsFilesystem", "UUID={BTRFS_UUID} {DIR} btrfs defaults 0 0\nUUID={EXT4_UUID} {DIR}/inside ext4 defaults 0 2\n",
     {{V::ok, {Kind::replay_mounted}}, {V::ok, {Kind::replay_mounted}, {Kind::mount_point_missing}}},
     {"unreachable target", "unreachable on boot required target"},
     folder_on_btrfs},
    {"ChildFolderMissingOnTheParent", "UUID={BTRFS_UUID} {DIR} btrfs defaults 0 0\nUUID={EXT4_UUID} {DIR}/nowhere ext4 defaults 0 2\n",
     {{V::ok, {Kind::replay_mounted}}, {V::stops_boot, {Kind::mount_point_missing}, {}, std::vector<M>{M::remove_line}}}},
    {"PassOnTmpfs", "tmpfs {DIR} tmpfs defaults,size=1m 0 2\n",
     {{V::ok, {Kind::source_not_checked, Kind::pass_without_checker, Kind::replay_mounted}}}},
    {"BadTmpfsOption", "tmpfs {DIR} tmpfs size=lots 0 0\n", {{V::stops_boot, {Kind::replay_failed}}}},
    {"CheckerMissing", "UUID={BTRFS_UUID} {DIR} btrfs defaults 0 2\n",
     {{V::ok, {Kind::checker_missing, Kind::replay_mounted}}}, {}, {}, "fsck.btrfs"},
    // findmnt knows no mount helpers: mount.ntfs-3g mounts it through FUSE.
    {"Ntfs3g", "{NTFS_DEV} {DIR} ntfs-3g defaults 0 0\n", {{V::ok, {Kind::type_found, Kind::replay_mounted}}},
     {"seems unsupported by the current kernel", "does not match with on-disk"}},
    {"Ntfs3gWithoutItsHelper", "{NTFS_DEV} {DIR} ntfs-3g defaults 0 0\n", {{V::stops_boot, {Kind::mount_helper_missing}}},
     {"does not match with on-disk", "on-disk ntfs seems unsupported"}, {}, "mount.ntfs-3g"},
    {"Smb3WithoutNetdevIsMountedBeforeTheNetwork", "//server/share {DIR} smb3 defaults 0 0\n",
     {{V::stops_boot, {Kind::network_without_netdev}}}},
    {"NfsWithoutNetdevWaitsForNetmount", "server:/export {DIR} nfs defaults 0 0\n",
     {{V::skipped, {Kind::network_without_netdev, Kind::network_mounted_later}}}},
    {"NfsWithNetdev", "server:/export {DIR} nfs defaults,_netdev 0 0\n",
     {{V::skipped, {Kind::network_mounted_later}, {Kind::network_without_netdev}}}},
    {"LineNotUnderstood", "only-one-field\nUUID={EXT4_UUID} {DIR} ext4 defaults 0 0\n",
     {{V::skipped, {Kind::not_understood}, {}, std::vector<M>{M::remove_line}}, {V::ok, {Kind::replay_mounted}}}},
    {"RootLine", "UUID={EXT4_UUID} / ext4 defaults 0 0\n",
     {{V::ok, {Kind::root_line, Kind::root_pass_not_one}, {Kind::replay_mounted}, std::vector<M>{}}}},
    {"Bind", "{DIR} {DIR2} none bind 0 0\n", {{V::ok, {Kind::replay_mounted}}}},
    {"FolderMadeByMount", "UUID={EXT4_UUID} {NODIR} ext4 defaults,x-mount.mkdir 0 0\n",
     {{V::ok, {Kind::mount_point_made_by_mount}, {Kind::mount_point_missing}}}},
    {"TrailingSlash", "UUID={EXT4_UUID} {DIR}/ ext4 defaults 0 0\n", {{V::ok, {Kind::mount_point_not_canonical, Kind::replay_mounted}}}},
    {"MountedWhereTheLineSays", "UUID={EXT4_UUID} {DIR} ext4 defaults 0 2\n",
     {{V::ok, {Kind::mounted_now, Kind::source_found}, {Kind::replay_mounted, Kind::replay_failed}}},
     {},
     [](Devices& d) { d.ext4().mount_at(d.folder("first")); }},
    // Tried, a second read-only mount of a filesystem mounted for writing would be refused.
    {"MountedElsewhere", "UUID={EXT4_UUID} {DIR} ext4 defaults 0 2\n",
     {{V::ok, {Kind::mounted_elsewhere, Kind::source_found}, {Kind::replay_mounted, Kind::replay_failed}}},
     {},
     [](Devices& d) { d.ext4().mount_at(make_scratch_dir("elsewhere")); }},
    {"MapperWithoutCrypttab", "/dev/mapper/kelvari-not-open {DIR} ext4 defaults 0 0\n",
     {{V::stops_boot, {Kind::mapper_not_in_crypttab, Kind::source_missing}}}},
};

INSTANTIATE_TEST_SUITE_P(Fstab, BootCheckCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BootCheck, AMountThatDoesNotAnswerIsStoppedWithinTheBound) {
  KELVARI_REQUIRE_ROOT();
  Devices devices;
  // Filled before the clock starts, so the time for making two filesystems does not count against
  // the bound.
  PrivateFstab fstab(devices.fill("UUID={EXT4_UUID} {DIR} ext4 defaults 0 0\nUUID={BTRFS_UUID} {DIR2} btrfs defaults 0 0\n"));
  StandIns tools;
  tools.script("mount", "sleep 1000");
  const std::string mounts_before = read_file(mountinfo_path);
  BootCheckPaths paths;
  paths.crypttab = devices.dir() + "/none";
  BootCheckOptions options;
  // Two seconds and three more for the kill make five a line and ten for both, which leaves six of
  // the sixteen below for everything else.
  options.line_limit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  const BootCheckResult result = check_boot_entries(paths, options);
  const auto took = std::chrono::steady_clock::now() - started;
  // Two lines, each given two seconds and the runner's three seconds between asking unshare to
  // end (it holds SIGTERM back while its child runs) and killing it, which kills its namespace.
  EXPECT_LT(took, std::chrono::seconds(16));
  ASSERT_EQ(result.lines.size(), 2u);
  for (const auto& line : result.lines) {
    EXPECT_EQ(line.verdict, BootVerdict::stops_boot) << describe(line);
    ASSERT_TRUE(line.has(Kind::replay_timed_out)) << describe(line);
    // The finding carries the bound in milliseconds: two seconds become 2000.
    EXPECT_EQ(line.find(Kind::replay_timed_out)->number, 2000);
  }
  // One call a line: a mount that ran out of time is not tried again.
  EXPECT_EQ(tools.calls("mount").size(), 2u);
  // The mounts of the replay happen in a namespace of their own, so even a killed try must leave
  // nothing in the test's table.
  EXPECT_EQ(read_file(mountinfo_path), mounts_before);
  // The record names each try with the bound it was stopped at.
  ASSERT_EQ(result.log.steps().size(), 2u);
  ScopedLanguage language(true);
  EXPECT_NE(result.log.text().find("stopped after 2000 ms"), std::string::npos) << result.log.text();
  language.choose_english(false);
}

// The stop is asked for from the progress callback, while the check is running, so it meets a
// mount that is already asleep or about to start. The check must end that one, leave the next line
// untried and still return a result for both.
TEST(BootCheck, AStopEndsTheReplayAtTheLineItIsTrying) {
  KELVARI_REQUIRE_ROOT();
  Devices devices;
  PrivateFstab fstab(devices.fill("UUID={EXT4_UUID} {DIR} ext4 defaults 0 0\nUUID={BTRFS_UUID} {DIR2} btrfs defaults 0 0\n"));
  StandIns tools;
  tools.script("mount", "sleep 1000");
  BootCheckPaths paths;
  paths.crypttab = devices.dir() + "/none";
  std::stop_source stop;
  const auto started = std::chrono::steady_clock::now();
  const BootCheckResult result = check_boot_entries(paths, {}, stop.get_token(), [&](const BootCheckProgress& progress) {
    if (progress.line != 0) stop.request_stop();
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(result.stopped);
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_TRUE(result.lines[0].has(Kind::replay_stopped));
  EXPECT_TRUE(result.lines[1].has(Kind::replay_stopped));
  // Both lines are marked replay_stopped, yet mount ran once: the second line got its finding
  // without being tried.
  EXPECT_EQ(tools.calls("mount").size(), 1u);
}

TEST(BootCheck, CrypttabLinesAreReadAsVoidsBootReadsThem) {
  KELVARI_REQUIRE_ROOT();
  Devices devices;
  // A LUKS header as libblkid recognises it (magic, version 1, UUID): enough for what the check
  // reads, without cryptsetup.
  LoopDevice& luks = devices.device("");
  // Raw bytes are about to be written to a device node, so it is first made sure that the node is
  // one of the test's own.
  require_own_device(luks.path());
  {
    // The length is given because the bytes contain a zero: built from the literal alone, the
    // string would end after six bytes and lose the version.
    const std::string header = std::string("LUKS\xba\xbe\x00\x01", 8);
    // The "good" line of the crypttab below names this UUID; the two must stay the same for its
    // source to be found.
    const std::string uuid = "2505567a-9e27-4efe-a4d5-15ad146c258b";
    const int fd = ::open(luks.path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    // The UUID field of a version 1 header starts at byte 168. The 36 characters do not fill it,
    // and the zeros of the blank device after them end the text.
    ASSERT_EQ(::pwrite(fd, uuid.data(), uuid.size(), 168), static_cast<ssize_t>(uuid.size()));
    ::fsync(fd);
    ::close(fd);
  }
  // Two key files that differ in their mode: 0644 lets others read the key and must give
  // crypt_key_readable, 0400 must give crypt_key_ok. The modes are set with chmod, so they do not
  // depend on the umask.
  const std::string key = devices.dir() + "/open.key";
  write_file(key, "secret");
  ::chmod(key.c_str(), 0644);
  const std::string good_key = devices.dir() + "/good.key";
  write_file(good_key, "secret");
  ::chmod(good_key.c_str(), 0400);
  const std::string crypttab = devices.dir() + "/crypttab";
  // Each entry is built to meet one rule of the reader, and its first word is the name by which
  // the test finds it again. "no-source" and "good" are also used by the fstab below; "asks" has
  // neither a key nor options.
  write_file(crypttab, "# volumes\n"
                       "\n"
                       "open-key  " + luks.path() + "  " + key + "  luks\n"
                       "no-source UUID=0badc0de-0000-4000-8000-00000000beef  none  luks\n"
                       "by-label  LABEL=whatever  " + good_key + "  luks\n"
                       "good      UUID=2505567a-9e27-4efe-a4d5-15ad146c258b  " + good_key + "  discard,luks\n"
                       "odd       " + luks.path() + "  " + good_key + "  discard\n"
                       "unknown   " + luks.path() + "  " + good_key + "  luks,x-frobnicate\n"
                       "asks      " + luks.path() + "\n"
                       "too many  fields here  for void\n");
  // Three mapper names: one whose crypttab line has no source, one that crypttab can open, and one
  // that crypttab does not know.
  PrivateFstab fstab(devices.fill("/dev/mapper/no-source {DIR} ext4 defaults 0 2\n"
                                  "/dev/mapper/good {DIR2} ext4 defaults 0 2\n"
                                  "/dev/mapper/nobody {DIR}/x ext4 defaults,nofail 0 2\n"));
  BootCheckPaths paths;
  paths.crypttab = crypttab;
  const BootCheckResult result = check_boot_entries(paths);
  EXPECT_TRUE(result.crypttab_read);
  // Three fstab lines and eight crypttab entries; the comment and the blank line of the crypttab
  // give no result line. The fstab lines come first, which the indices 0 to 2 at the end rely on.
  ASSERT_EQ(result.lines.size(), 11u);
  std::map<std::string, const BootLine*> crypt;
  // The key is the text up to the first blank, so the entry "too many  fields here ..." is found
  // as "too". The pointers stay good because result is not changed after this.
  for (const auto& line : result.lines)
    if (line.file == BootFile::crypttab) crypt[line.text.substr(0, line.text.find(' '))] = &line;

  // No crypttab entry here gets stops_boot: one that cannot be opened is skipped, and it is the
  // fstab line depending on it that decides about the boot.
  const struct {
    std::string name;
    V verdict;
    std::vector<Kind> has;
  } expected[] = {
      {"open-key", V::ok, {Kind::source_found, Kind::crypt_key_readable}},
      {"no-source", V::skipped, {Kind::source_missing, Kind::crypt_asks_passphrase, Kind::crypt_name_used}},
      {"by-label", V::skipped, {Kind::crypt_source_form_unread}},
      {"good", V::ok, {Kind::source_found, Kind::crypt_key_ok, Kind::crypt_name_used}},
      {"odd", V::skipped, {Kind::crypt_needs_luks_or_swap}},
      {"unknown", V::skipped, {Kind::crypt_option_unsupported}},
      {"asks", V::ok, {Kind::crypt_asks_passphrase, Kind::crypt_name_unused}},
      {"too", V::skipped, {Kind::crypt_too_many_fields}},
  };
  for (const auto& e : expected) {
    // Asked first because the lookup on the next line would insert a null pointer for an unknown
    // name and then follow it.
    ASSERT_TRUE(crypt.count(e.name)) << e.name;
    const BootLine& line = *crypt[e.name];
    EXPECT_EQ(line.verdict, e.verdict) << describe(line);
    for (Kind kind : e.has) EXPECT_TRUE(line.has(kind)) << static_cast<int>(kind) << "\n" << describe(line);
  }
  EXPECT_EQ(crypt["open-key"]->find(Kind::crypt_key_readable)->mode, 0644u);
  ScopedLanguage language(true);
  EXPECT_NE(boot_finding_text(*crypt["open-key"], *crypt["open-key"]->find(Kind::crypt_key_readable)).find("0644"),
            std::string::npos);
  language.choose_english(false);

  // The fstab lines on those names.
  const BootLine& on_missing = result.lines[0];
  // The crypttab entry "no-source" was merely skipped, but this line needs its device and has no
  // nofail, so here the boot stops.
  EXPECT_EQ(on_missing.verdict, V::stops_boot) << describe(on_missing);
  EXPECT_TRUE(on_missing.has(Kind::mapper_not_opened)) << describe(on_missing);
  EXPECT_EQ(on_missing.mends, (std::vector<BootMend>{BootMend::add_nofail, BootMend::remove_line}));
  const BootLine& on_good = result.lines[1];
  // The verdict is about the next boot: the volume is closed at the moment, but crypttab will have
  // opened it by the time this line is mounted.
  EXPECT_EQ(on_good.verdict, V::ok) << describe(on_good);
  EXPECT_TRUE(on_good.has(Kind::mapper_opened_by_crypttab));
  EXPECT_TRUE(on_good.has(Kind::mapper_closed_now));
  const BootLine& on_nobody = result.lines[2];
  // Nothing opens this name, as with "no-source", but nofail turns the stop into a skip.
  EXPECT_EQ(on_nobody.verdict, V::skipped) << describe(on_nobody);
  EXPECT_TRUE(on_nobody.has(Kind::mapper_not_in_crypttab));
}

// A file's bytes with the line at `number` (from 1) replaced, or removed when replacement is none.
std::string with_line(const std::string& content, int number, const std::optional<std::string>& replacement) {
  std::size_t start = 0;
  for (int n = 1; n < number; ++n) start = content.find('\n', start) + 1;
  const std::size_t end = content.find('\n', start);
  // Removal takes the line feed along, replacement keeps it. Both count on the line having one, so
  // this must not be used on the last line of the test's file, which has none.
  if (!replacement) return content.substr(0, start) + content.substr(end + 1);
  return content.substr(0, start) + *replacement + content.substr(end);
}

TEST(BootCheckMends, EachChangesExactlyItsLineAndTheCheckAfterwardsPassesThatFinding) {
  KELVARI_REQUIRE_ROOT();
  Devices devices;
  const std::string content = devices.fill(
      "# /etc/fstab of the test\n"
      "UUID={EXT4_UUID}\t{DIR}\text4\tdefaults\t0 2   \n"
      "UUID={MISSING_UUID}   {DIR2}   ext4   defaults   0   2\n"
      "\n"
      "UUID={MISSING_UUID}  {DIR}/b  btrfs  noatime,compress=zstd  0  0\n"
      "UUID={BTRFS_UUID} {NODIR}/deeper/still btrfs defaults 0 0\n"
      "UUID={MISSING_UUID} {DIR2}/c ext4\n"
      "# the end, without a line feed");
  SystemLog syslog;  // after the loop devices: nodes made later do not show in the test's /dev
  PrivateFstab fstab(content);
  BootCheckPaths paths;
  paths.crypttab = devices.dir() + "/none";
  BootCheckResult before = check_boot_entries(paths);
  ASSERT_EQ(before.lines.size(), 5u);

  // "defaults" alone becomes "defaults,nofail"; other options get ",nofail" after them; a line
  // without options gets them; every blank and the other lines stay byte for byte.
  const struct {
    std::size_t index;
    std::string new_line;
  } nofail[] = {
      {1, devices.fill("UUID={MISSING_UUID}   {DIR2}   ext4   defaults,nofail   0   2")},
      {2, devices.fill("UUID={MISSING_UUID}  {DIR}/b  btrfs  noatime,compress=zstd,nofail  0  0")},
      {4, devices.fill("UUID={MISSING_UUID} {DIR2}/c ext4 defaults,nofail")},
  };
  // The test's own copy of what the file should be. It gets the same change as the file after
  // every mend, so the comparison covers all edits so far and not just the last.
  std::string expected = content;
  // Number of messages the system log should hold. It goes up by one for each attempt to edit the
  // fstab, including the failed one at the end, but not for making the folder, which is expected
  // to leave no message there.
  std::size_t logged = 0;
  for (const auto& n : nofail) {
    // Taken from the check made before the first edit. It still fits after the others because
    // adding nofail changes a line in place and shifts no line numbers.
    const BootLine& line = before.lines[n.index];
    ASSERT_EQ(line.verdict, V::stops_boot) << describe(line);
    ASSERT_EQ(line.mends.front(), BootMend::add_nofail) << describe(line);
    const MendResult mend = apply_mend(line, BootMend::add_nofail);
    ASSERT_TRUE(mend.ok);
    ASSERT_EQ(mend.new_line, n.new_line);
    expected = with_line(expected, line.number, n.new_line);
    EXPECT_EQ(fstab.read(), expected);
    ASSERT_EQ(mend.log.steps().size(), 1u);
    EXPECT_TRUE(mend.log.steps()[0].ok);
    const auto messages = syslog.messages(++logged);
    ASSERT_EQ(messages.size(), logged);
    EXPECT_NE(messages.back().find("UUID=0badc0de"), std::string::npos) << messages.back();
    EXPECT_NE(messages.back().find("added nofail to /etc/fstab line " + std::to_string(line.number)), std::string::npos)
        << messages.back();
  }
  BootCheckResult after = check_boot_entries(paths);
  ASSERT_EQ(after.lines.size(), 5u);
  for (const auto& n : nofail) {
    // The source is still missing, so the line is skipped rather than ok, and a mend already made
    // must not be offered again.
    EXPECT_EQ(after.lines[n.index].verdict, V::skipped) << describe(after.lines[n.index]);
    EXPECT_TRUE(std::find(after.lines[n.index].mends.begin(), after.lines[n.index].mends.end(), BootMend::add_nofail) ==
                after.lines[n.index].mends.end());
  }

  // The missing folder, three levels of it, each made with mode 0755.
  const BootLine& deep = after.lines[3];
  ASSERT_TRUE(deep.has(Kind::mount_point_missing)) << describe(deep);
  ASSERT_EQ(deep.mends, (std::vector<BootMend>{BootMend::create_folder, BootMend::remove_line}));
  // With this mask a plain mkdir with 0755 would give 0700. The folders must have 0755 all the
  // same, so the mend cannot leave the mode to the caller's mask.
  const mode_t old_mask = ::umask(077);
  const MendResult made = apply_mend(deep, BootMend::create_folder);
  ::umask(old_mask);
  ASSERT_TRUE(made.ok);
  // The levels in between are looked at too, since the mend has to make all three and a wrong mode
  // on any of them would count.
  for (const std::string& folder : {devices.fill("{NODIR}"), devices.fill("{NODIR}/deeper"), devices.fill("{NODIR}/deeper/still")}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
  // Making the folder is a mend beside the file: the fstab must stay as it was.
  EXPECT_EQ(fstab.read(), expected);
  // This replaces the lines that deep refers to, so deep must not be used from here on.
  after = check_boot_entries(paths);
  EXPECT_EQ(after.lines[3].verdict, V::ok) << describe(after.lines[3]);
  EXPECT_TRUE(after.lines[3].has(Kind::replay_mounted));

  // Remove Line takes out that line with its line feed, nothing else.
  const BootLine removed = after.lines[2];
  // removed is a copy, because after is assigned again below while this line is needed once more
  // for the stale attempt.
  const MendResult gone = apply_mend(removed, BootMend::remove_line);
  ASSERT_TRUE(gone.ok);
  expected = with_line(expected, removed.number, std::nullopt);
  EXPECT_EQ(fstab.read(), expected);
  const auto messages = syslog.messages(++logged);
  ASSERT_EQ(messages.size(), logged);
  EXPECT_NE(messages.back().find("removed /etc/fstab line " + std::to_string(removed.number)), std::string::npos);
  // One entry fewer than the five before; the lines behind it have moved up by one.
  after = check_boot_entries(paths);
  EXPECT_EQ(after.lines.size(), 4u);

  // A line that changed meanwhile is not found: nothing is written, and the log says it failed.
  const MendResult stale = apply_mend(removed, BootMend::remove_line);
  // The line number now belongs to the entry that moved up. The mend has to compare the text as
  // well, or it would remove that neighbour.
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.edit, LineEdit::not_found);
  EXPECT_EQ(fstab.read(), expected);
  const auto last = syslog.messages(++logged);
  ASSERT_EQ(last.size(), logged);
  EXPECT_NE(last.back().find("failed"), std::string::npos) << last.back();
}

}  // namespace
}  // namespace kelvari::test
