// The options field of an fstab line made from the options form's facts and read back, the
// refusal or escape of every hostile option text, the choice of the NTFS and exFAT drivers, and
// what a remount can change: all without a device.
#include <gtest/gtest.h>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "mount/edit_entry.hpp"
#include "mount/mount_options.hpp"
#include "mount/mounting.hpp"
#include "support/hostile_words.hpp"

namespace kelvari {
namespace {

// The owner used throughout: uid 1000 and gid 1000 become uid=1000,gid=1000 in a field, and the
// name never gets there.
const Account anna{1000, 1000, "anna"};

// Takes the options by value, so a case can vary a shared base such as plain or owned without
// changing it for the cases that follow.
MountOptions with(MountOptions options, const std::function<void(MountOptions&)>& change) {
  change(options);
  return options;
}

// What parse_options can know: the field holds the owner's numbers, not its name.
MountOptions nameless(MountOptions options) {
  options.owner.name.clear();
  // Without an owner the field carries no numbers either, so the whole account is reset, not just
  // its name.
  if (!options.owned) options.owner = {};
  return options;
}

// Each case goes through four checks: the facts give the expected field, the field parses back to
// the facts, libmount reads the same field out of a full line, and check_options finds nothing to
// refuse.
TEST(MountOptionsField, TheFormsFactsMakeAFieldThatReadsBackToTheSameFacts) {
  const MountOptions plain = default_options("ext4", std::nullopt, false);
  // The default masks are octal: fmask 0133 leaves files at 0644 and dmask 0022 leaves folders at
  // 0755. In the cases below, true as the last argument of default_options leaves out nofail.
  const MountOptions owned = default_options("vfat", anna, false);
  const struct {
    const char* type;
    MountOptions options;
    const char* field;
  } cases[] = {
      {"ext4", plain, "defaults,noatime,nofail"},
      // ext4 keeps owners on disk: the owner's top folder is a step after the mount, not an option.
      {"ext4", default_options("ext4", anna, false), "defaults,noatime,nofail"},
      {"ext4", default_options("ext4", std::nullopt, true), "defaults,noatime"},
      {"vfat", owned, "defaults,noatime,nofail,uid=1000,gid=1000,fmask=0133,dmask=0022"},
      {"exfat-fuse", default_options("exfat", anna, false), "defaults,noatime,nofail,uid=1000,gid=1000,fmask=0133,dmask=0022"},
      {"ntfs-3g", with(owned, [](MountOptions& o) { o.owner = {1001, 100, "bo"}; o.fmask = 0117; o.dmask = 0007; }),
       "defaults,noatime,nofail,uid=1001,gid=100,fmask=0117,dmask=0007"},
      {"ntfs3", with(owned, [](MountOptions& o) { o.read_only = true; o.at_boot = false; }),
       "defaults,noatime,nofail,ro,noauto,uid=1000,gid=1000,fmask=0133,dmask=0022"},
      {"btrfs", with(plain, [](MountOptions& o) { o.compress = true; o.subvolume = "@home"; }),
       "defaults,noatime,nofail,compress=zstd,subvol=@home"},
      // A blank inside an option is written as libmount escapes a field.
      {"btrfs", with(plain, [](MountOptions& o) { o.subvolume = "my files"; }), "defaults,noatime,nofail,subvol=my\\040files"},
      {"ext4", with(plain, [](MountOptions& o) { o.expert = "errors=remount-ro,x-gvfs-show,commit=60"; }),
       "defaults,noatime,nofail,errors=remount-ro,x-gvfs-show,commit=60"},
      {"ext4", with(plain, [](MountOptions& o) { o.noatime = false; o.nofail = false; o.expert = "lazytime"; }),
       "defaults,lazytime"},
  };
  for (const auto& c : cases) {
    const std::string field = options_field(c.options, c.type);
    EXPECT_EQ(field, c.field) << c.type;
    MountOptions expected = nameless(c.options);
    // For types such as ext4 and btrfs the owner is not written into the field, so parsing cannot
    // bring it back and the expectation drops it.
    if (owner_way(c.type) == OwnerWay::top_folder) expected.owned = false, expected.owner = {};
    EXPECT_EQ(parse_options(field, c.type), expected) << c.field;
    // The mount point has a blank on purpose: unescaped, it would split in two and push the
    // options out of the fourth field. The last character of the line is cut off before libmount
    // sees it.
    const std::string line = entry_line("0A1B-2C3D", "/mnt/my stick", c.type, field);
    EXPECT_TRUE(libmount_reads_back(line.substr(0, line.size() - 1), field)) << line;
    EXPECT_EQ(check_options(c.options, c.type), std::nullopt) << c.field;
  }
}

// Options that a control of the form stands for are taken out of the text, and what is left stays
// in expert in its old order. From "rw,relatime,errors=remount-ro,noauto" the rw and noauto go,
// leaving "relatime,errors=remount-ro". A value the control cannot express stays too: compress=lzo
// remains expert text, since the compress box means zstd.
TEST(MountOptionsField, AFieldOfAnotherToolIsReadAsMountReadsItWithTheRestKeptInOrder) {
  const struct {
    const char* type;
    const char* field;
    // The four flags stand in this order in each row. With no option given, a field reads as
    // writable and mounted at boot, but without nofail and without an owner.
    bool read_only, at_boot, nofail, owned;
    const char* expert;
  } cases[] = {
      // The last of ro, rw and defaults wins, as in mount.
      {"ext4", "ro,defaults", false, true, false, false, ""},
      {"ext4", "defaults,ro", true, true, false, false, ""},
      {"ext4", "noauto,auto,nofail", false, true, true, false, ""},
      {"ext4", "rw,relatime,errors=remount-ro,noauto", false, false, false, false, "relatime,errors=remount-ro"},
      // An owner only as a whole: uid and gid as numbers with both masks or a umask.
      {"vfat", "uid=1000,gid=100,umask=022,utf8", false, true, false, true, "utf8"},
      {"vfat", "rw,uid=1000,shortname=mixed", false, true, false, false, "uid=1000,shortname=mixed"},
      {"vfat", "uid=anna,gid=100,umask=022", false, true, false, false, "uid=anna,gid=100,umask=022"},
      {"ext4", "uid=1000,gid=1000,umask=022", false, true, false, false, "uid=1000,gid=1000,umask=022"},
      {"btrfs", "compress=lzo,subvol=/home,x-systemd.automount", false, true, false, false,
       "compress=lzo,x-systemd.automount"},
      {"ext4", "a,b=1,c=x=y", false, true, false, false, "a,b=1,c=x=y"},
  };
  for (const auto& c : cases) {
    const MountOptions read = parse_options(c.field, c.type);
    EXPECT_EQ(read.read_only, c.read_only) << c.field;
    EXPECT_EQ(read.at_boot, c.at_boot) << c.field;
    EXPECT_EQ(read.nofail, c.nofail) << c.field;
    EXPECT_EQ(read.owned, c.owned) << c.field;
    EXPECT_EQ(read.expert, c.expert) << c.field;
  }
  // A single umask fills both masks, so umask=022 gives fmask 022 and dmask 022, all octal.
  const MountOptions umask = parse_options("uid=1000,gid=100,umask=022", "vfat");
  EXPECT_EQ(umask.fmask, 022u);
  EXPECT_EQ(umask.dmask, 022u);
  // The subvolume is not part of the table above, where it only shows by being absent from expert.
  // Its value is unescaped on reading: \040 becomes a blank.
  EXPECT_EQ(parse_options("subvol=/home", "btrfs").subvolume, "/home");
  EXPECT_EQ(parse_options("defaults,subvol=a\\040b", "btrfs").subvolume, "a b");
}

// The first part pins the reason for each refusal. The loop at the end takes a shared list of
// hostile words and does not care which are refused, only that each accepted one survives the way
// into the line and back.
TEST(MountOptionsCheck, EveryHostileTextIsRefusedWithItsReasonOrWrittenSoLibmountReadsItBack) {
  const MountOptions plain = default_options("vfat", std::nullopt, false);
  const struct {
    // A std::string and not a char pointer, because one case holds a NUL byte and would otherwise
    // end there.
    std::string expert;
    // No fault means the text is accepted. A blank or tab passes because it can be written as an
    // escape, while a line break would end the fstab line and is refused.
    std::optional<OptionFault> fault;
  } cases[] = {
      {"two words", std::nullopt},
      {"tab\there", std::nullopt},
      {"line\nfeed", OptionFault::line_break},
      {"carriage\rreturn", OptionFault::line_break},
      {std::string("n\0l", 3), OptionFault::nul},
      {"esc\x1b", OptionFault::control},
      {"#comment", OptionFault::hash},
      {"back\\slash", OptionFault::backslash},
      {"iocharset=\"utf8,x\"", OptionFault::quote},
      {"it's", OptionFault::quote},
      {"loop=/dev/loop0", OptionFault::other_device},
      {"loop", OptionFault::other_device},
      {"offset=1048576", OptionFault::other_device},
      {"sizelimit=10", OptionFault::other_device},
      {"helper=udisks2", OptionFault::other_device},
      {"verity.hashdevice=/dev/sdc", OptionFault::other_device},
      {"X-mount.idmap=/proc/1/ns/user", OptionFault::other_device},
      {"bind", OptionFault::mount_kind},
      {"remount", OptionFault::mount_kind},
      {"ro", OptionFault::set_by_control},
      {"noauto", OptionFault::set_by_control},
      {"x-gvfs-show", std::nullopt},
      {"X-mount.mkdir=0755", std::nullopt},
      {"utf8, shortname=mixed ,", std::nullopt},
  };
  for (const auto& c : cases) {
    MountOptions options = plain;
    options.expert = c.expert;
    const auto problem = check_options(options, "vfat");
    // Only the fault is compared here; the control and the option a problem names are checked for
    // single cases below.
    EXPECT_EQ(problem ? std::optional(problem->fault) : std::nullopt, c.fault) << c.expert;
  }
  // A problem with set_by_control also says which control owns the option, here the read-only one
  // for "ro".
  const auto ro = check_options(with(plain, [](MountOptions& o) { o.expert = "ro"; }), "vfat");
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->control, OptionControl::read_only);
  EXPECT_EQ(ro->option, "ro");
  // The owner's options belong to the owner's box only while it is ticked.
  const MountOptions owned = default_options("vfat", anna, false);
  // The same text uid=0 is refused with an owner set and accepted without one. The call to value()
  // throws when there is no problem, so a missing refusal fails the test too.
  EXPECT_EQ(check_options(with(owned, [](MountOptions& o) { o.expert = "uid=0"; }), "vfat").value().control, OptionControl::owner);
  EXPECT_EQ(check_options(with(plain, [](MountOptions& o) { o.expert = "uid=0"; }), "vfat"), std::nullopt);
  const MountOptions btrfs = default_options("btrfs", std::nullopt, false);
  // The compress box writes its own compress=zstd, so a second compress= in the expert text is
  // refused while the box is ticked.
  EXPECT_EQ(check_options(with(btrfs, [](MountOptions& o) { o.compress = true; o.expert = "compress=lzo"; }), "btrfs").value().control,
            OptionControl::compress);
  // The field separates options by commas, so subvol=a,b would be read as subvol=a and a separate
  // option b.
  EXPECT_EQ(check_options(with(btrfs, [](MountOptions& o) { o.subvolume = "a,b"; }), "btrfs").value().fault,
            OptionFault::comma_in_value);
  // A backslash starts an escape in an fstab field, so it is refused in the subvolume just as in
  // the expert text.
  EXPECT_EQ(check_options(with(btrfs, [](MountOptions& o) { o.subvolume = "a\\b"; }), "btrfs").value().fault, OptionFault::backslash);

  // Whatever passes is written so that libmount reads back exactly the options typed, and the
  // form reads them back as typed; nothing else of the line changes.
  for (const std::string& word : test::hostile_words("/tmp/never")) {
    const MountOptions options = with(plain, [&](MountOptions& o) { o.expert = word; });
    // A refused word never reaches a line, so nothing is left to check for it.
    if (check_options(options, "vfat")) continue;
    const std::string field = options_field(options, "vfat");
    // The line is put together by hand, so that only the options field can upset it.
    const std::string line = "UUID=0A1B-2C3D  /mnt/x  vfat  " + field + "  0  2";
    EXPECT_TRUE(libmount_reads_back(line, field)) << word;
    // An unescaped blank in the word would add a seventh field and shift the two numbers at the
    // end.
    EXPECT_EQ(fstab_fields(line).size(), 6u) << word;
    std::string typed;
    // The expected text is the list expert_options makes of the word, joined by commas, and not
    // the raw word. Two pieces a and b give "a,b", with no comma before the first.
    for (const auto& option : expert_options(word)) typed += (typed.empty() ? "" : ",") + option;
    EXPECT_EQ(parse_options(field, "vfat").expert, typed) << word;
  }
}

// With default options, new_entry must give the same line as fstab_entry and the same command as
// mount_command, byte for byte and argument for argument. The three types cover both ways of
// handling an owner, and the blank in the target covers the escaping.
TEST(MountOptionsNewEntry, TheDefaultsMountAndWriteExactlyWhatApplyDidBefore) {
  for (const char* type : {"ext4", "vfat", "btrfs"}) {
    const NewEntry entry =
        new_entry("/dev/sdb1", "0A1B-2C3D", type, "/mnt/my data", default_options(type, std::nullopt, false));
    EXPECT_EQ(entry.line, fstab_entry("0A1B-2C3D", "/mnt/my data", type)) << type;
    EXPECT_EQ(entry.mount, mount_command("/dev/sdb1", type, "/mnt/my data")) << type;
    EXPECT_EQ(entry.problem, std::nullopt);
    EXPECT_FALSE(entry.give_top_folder);
  }
  // With an owner, ext4 needs its top folder handed over once it is mounted, and give_top_folder
  // tells the caller so.
  const NewEntry owned = new_entry("/dev/sdb1", "0A1B-2C3D", "ext4", "/mnt/x", default_options("ext4", anna, false));
  EXPECT_TRUE(owned.give_top_folder);
  MountOptions hostile = default_options("vfat", anna, false);
  hostile.expert = "helper=udisks2";
  // new_entry runs into the same refusal as check_options and reports it in problem, which a
  // caller has to look at before it uses the line or the command.
  EXPECT_EQ(new_entry("/dev/sdb1", "0A1B-2C3D", "vfat", "/mnt/x", hostile).problem->fault, OptionFault::other_device);
}

// Tabs, runs of blanks and trailing blanks come back untouched, and \040 inside the mount point
// does not count as a separator. The result is nullopt for a comment, an empty line or a line with
// fewer than three fields.
TEST(MountOptionsLine, OnlyTheOptionsFieldChangesAndEveryOtherByteStays) {
  EXPECT_EQ(with_options_field("UUID=1\t/mnt/a\\040b   vfat\tdefaults\t0 2  ", "ro"), "UUID=1\t/mnt/a\\040b   vfat\tro\t0 2  ");
  EXPECT_EQ(with_options_field("  /dev/sdb1 /x ext4 defaults", "defaults,ro"), "  /dev/sdb1 /x ext4 defaults,ro");
  // A line of three fields is valid without options, so the field is added after two blanks.
  // Blanks that already ended the line stay behind it, as the next case shows.
  EXPECT_EQ(with_options_field("/dev/sdb1 /x ext4", "noauto"), "/dev/sdb1 /x ext4  noauto");
  EXPECT_EQ(with_options_field("/dev/sdb1 /x ext4  ", "noauto"), "/dev/sdb1 /x ext4  noauto  ");
  EXPECT_EQ(with_options_field("# /dev/sdb1 /x ext4 defaults", "ro"), std::nullopt);
  EXPECT_EQ(with_options_field("/dev/sdb1 /x", "ro"), std::nullopt);
  EXPECT_EQ(with_options_field("", "ro"), std::nullopt);
}

// The list is looked at first: with exfat in it the kernel's driver is taken even though the last
// argument is true. With only fuseblk in it, that argument decides between exfat-fuse and plain
// exfat. Types other than these two keep their name even when the list is empty.
TEST(MountOptionsDriver, NtfsAndExfatGoToTheKernelsDriverWhereItHasOneAndToFuseOtherwise) {
  EXPECT_EQ(fstab_type("ntfs", {"ext4", "ntfs3"}, false), "ntfs3");
  EXPECT_EQ(fstab_type("ntfs", {"ext4", "fuseblk"}, true), "ntfs-3g");
  EXPECT_EQ(fstab_type("exfat", {"exfat"}, true), "exfat");
  EXPECT_EQ(fstab_type("exfat", {"fuseblk"}, true), "exfat-fuse");
  EXPECT_EQ(fstab_type("exfat", {"fuseblk"}, false), "exfat");
  EXPECT_EQ(fstab_type("vfat", {}, true), "vfat");
  EXPECT_EQ(fstab_type("btrfs", {}, true), "btrfs");
  // The filesystem's name and the driver's name must give the same answer, because the owner's
  // options are decided by the type written into the line, for example ntfs-3g for ntfs.
  for (const char* type : {"ntfs", "ntfs3", "ntfs-3g", "vfat", "exfat", "exfat-fuse"})
    EXPECT_EQ(owner_way(type), OwnerWay::options) << type;
  EXPECT_EQ(owner_way("ext4"), OwnerWay::top_folder);
  EXPECT_EQ(owner_way("btrfs"), OwnerWay::top_folder);
  // Swap has no files to own, so neither way applies.
  EXPECT_EQ(owner_way("swap"), OwnerWay::none);
}

// The plan compares two fields as text and splits the difference: options is the complete list for
// the remount, and later holds the names of changes that cannot take effect yet.
TEST(MountOptionsRemount, ARemountGetsWhatItCanChangeAndNamesWhatWaitsForTheNextMount) {
  const std::string base = "defaults,noatime,nofail";
  // Begins with a comma so that it can be put straight after base or another option.
  const std::string owner = ",uid=1000,gid=1000,fmask=0133,dmask=0022";
  using List = std::vector<std::string>;
  const struct {
    const char* type;
    std::string before, after;
    // An empty options list means there is nothing to remount for. That holds for noauto and
    // x-gvfs-show, which do not change a mounted filesystem, and for a new uid on vfat, which
    // appears only in later. Both lists are filled when ntfs3 gains ro and loses its owner. The
    // order counts: with noatime dropped, its opposite relatime comes last.
    List options, later;
  } cases[] = {
      {"ext4", base, base + ",ro", {"defaults", "noatime", "nofail", "ro"}, {}},
      // A remount keeps a flag that is not named: dropping one names its opposite.
      {"ext4", base + ",ro", base, {"defaults", "noatime", "nofail", "rw"}, {}},
      {"ext4", base, "defaults,nofail,ro", {"defaults", "nofail", "ro", "relatime"}, {}},
      {"ext4", base, base + ",noauto,x-gvfs-show", {}, {}},
      {"ext4", base, base + ",commit=60", {"defaults", "noatime", "nofail", "commit=60"}, {}},
      // The FAT, exFAT and NTFS drivers take the owner only when they mount.
      {"vfat", base + owner, base + ",uid=1001,gid=1001,fmask=0133,dmask=0022", {}, {"uid", "gid"}},
      {"vfat", base + owner, base + ",ro" + owner, {"defaults", "noatime", "nofail", "ro"}, {}},
      {"exfat", base, base + owner, {}, {"uid", "gid", "fmask", "dmask"}},
      {"ntfs3", base + owner, base + ",ro", {"defaults", "noatime", "nofail", "ro"}, {"uid", "gid", "fmask", "dmask"}},
      // A FUSE driver's daemon takes its options once: nothing changes on a remount.
      {"ntfs-3g", base + owner, base + ",ro" + owner, {}, {"ro"}},
      {"exfat-fuse", base, base + ",ro", {}, {"ro"}},
      {"btrfs", base, base + ",compress=zstd", {"defaults", "noatime", "nofail", "compress=zstd"}, {}},
      {"btrfs", base + ",compress=zstd", base, {"defaults", "noatime", "nofail", "compress=no"}, {}},
      {"btrfs", base + ",subvol=a", base + ",subvol=b", {}, {"subvol"}},
  };
  for (const auto& c : cases) {
    // Only names whose value differs are listed as later: going from uid 1000 to 1001 with the
    // same masks names uid and gid, but not fmask and dmask.
    const RemountPlan plan = plan_remount(c.before, c.after, c.type);
    EXPECT_EQ(plan.options, c.options) << c.type << ": " << c.before << " -> " << c.after;
    EXPECT_EQ(plan.later, c.later) << c.type << ": " << c.before << " -> " << c.after;
  }
  // The ignore mode keeps mount from mixing in the options of the fstab line, so just the planned
  // list applies. The target is an argument of its own, so its blank needs no escape here.
  EXPECT_EQ(remount_command("/mnt/my data", {"defaults", "ro"}),
            (Argv{"mount", "--options-mode=ignore", "-o", "remount,defaults,ro", "/mnt/my data"}));
}

// The first argument is the uid pkexec passes on, the second the one from sudo. The first wins
// when both are usable, here 65534 over 4242.
TEST(MountOptionsOwner, TheDesktopUserComesFromPkexecThenSudoAndNeverIsRoot) {
  // nobody is in every account database; 4242 in none.
  const auto nobody = desktop_user_from("65534", "4242");
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->name, "nobody");
  // An id without an account is still accepted: it serves as the gid as well, and the name stays
  // empty.
  EXPECT_EQ(desktop_user_from(nullptr, "4242"), (Account{4242, 4242, ""}));
  // Root from the first source is passed over and the second is asked. Text that is not a number,
  // or no text from either, gives no user.
  EXPECT_EQ(desktop_user_from("0", "4242")->uid, 4242u);
  EXPECT_EQ(desktop_user_from("x1", nullptr), std::nullopt);
  EXPECT_EQ(desktop_user_from(nullptr, nullptr), std::nullopt);
  // Reads the accounts of the machine the test runs on, so the loop may have nothing to check. The
  // uid limit alone would let nobody through, as 65534 is above 1000, hence the check by name.
  for (const Account& account : login_accounts()) {
    EXPECT_GE(account.uid, 1000u);
    EXPECT_NE(account.name, "nobody") << "nobody has no login shell";
  }
  // Without a desktop user a single login account is taken as the owner. With two there is no
  // telling which is meant, so none is chosen.
  EXPECT_EQ(default_owner(std::nullopt, {anna}), anna);
  EXPECT_EQ(default_owner(std::nullopt, {anna, Account{1001, 1001, "bo"}}), std::nullopt);
}

// The path runs to the end of the line, so "with space" stays whole. The prefix <FS_TREE>/ is
// removed, which turns the third path into home/nested, and a line of another form is skipped.
TEST(MountOptionsSubvolumes, TheListsPathsAreReadWithBlanksAndFromTheTopLevel) {
  EXPECT_EQ(subvolume_paths("ID 256 gen 9 top level 5 path home\nID 257 gen 9 top level 5 path with space\n"
                            "ID 258 gen 9 top level 256 path <FS_TREE>/home/nested\nnot a line\n"),
            (std::vector<std::string>{"home", "with space", "home/nested"}));
}

}  // namespace
}  // namespace kelvari
