// brisvane package keygen|sign|verify: the keys that sign install packages, and the
// signed manifest that a package carries to its sites. The private key stays in
// its file: it is never printed, and its file is readable by its owner only.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "hosts/Commands.h"
#include "hosts/HostSupport.h"
#include "module/Brisvane.h"

namespace hosts {

namespace {

// Set apart from kExitFailure so that a script can tell a package without a signature from one
// whose check failed.
constexpr int kExitUnsigned = 3;

// One instance serves all three subcommands. A field that the chosen command has no option for
// keeps its default, and an empty string stands for an option not given.
struct PackageOptions {
  std::string keyFile;
  std::string folder;
  std::string publicKeyFile;
  std::string sequence;  // as given; empty: from the clock
  bool allowDowngrade = false;
};

// A whole number of digits alone: a sign or a wrap-around would give a sequence no
// later package of the key could reach.
std::optional<unsigned long long> sequenceOf(const std::string& text) {
  // from_chars takes no sign for an unsigned type, so "-1" and "+1" fail; 18446744073709551616 is
  // out of range. "12x" parses as 12 but stops before the end of the text, which the comparison
  // with end catches.
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Makes the pair in memory first and then hands both file names to a single save, whose reason for
// failing is printed as it comes. With --out site.key the public key goes to site.key.pub.
int keygen(const PackageOptions& options) {
  auto key = brisvane::PackageSigningKey::generate();
  if (!key) {
    std::fprintf(stderr, "brisvane package keygen: no key could be made (the system's random source failed)\n");
    return kExitFailure;
  }
  const std::string publicFile = options.keyFile + ".pub";
  std::string why;
  if (!key->save(options.keyFile, publicFile, why)) {
    std::fprintf(stderr, "brisvane package keygen: %s\n", why.c_str());
    return kExitFailure;
  }
  std::printf("private key: %s (readable by you only; keep it secret, it signs packages)\n", options.keyFile.c_str());
  std::printf("public key:  %s\n", publicFile.c_str());
  // The public key's text stands alone on its line; sign and verify print the same text, so the
  // three outputs can be compared by eye.
  std::printf("%s\n", key->publicKey().text().c_str());
  return kExitOk;
}

// Checks the key, its place and the sequence before signPackage is called, so a refused argument
// ends the command before any signing starts.
int sign(const PackageOptions& options) {
  std::string why;
  const auto key = brisvane::PackageSigningKey::load(options.keyFile, why);
  if (!key) {
    std::fprintf(stderr, "brisvane package sign: %s\n", why.c_str());
    return kExitFailure;
  }
  const std::string folder = absoluteHostPath(options.folder);
  // Every file of the folder is sent to the sites: the private key must not be one.
  if (absoluteHostPath(options.keyFile).starts_with(folder + "/")) {
    std::fprintf(stderr, "brisvane package sign: the private key %s lies in the package folder and would be sent "
                         "with it; keep it elsewhere\n", options.keyFile.c_str());
    return kExitFailure;
  }
  brisvane::PackageSigningOptions signingOptions;
  // Without --sequence the option keeps its default. A text that sequenceOf rejects ends the
  // command instead of falling back to that default, since the operator asked for a certain
  // number.
  if (!options.sequence.empty()) {
    signingOptions.sequence = sequenceOf(options.sequence);
    if (!signingOptions.sequence) {
      // ~0ull has all bits set, the largest unsigned long long: 18446744073709551615 where that
      // type has 64 bits.
      std::fprintf(stderr, "brisvane package sign: --sequence takes a whole number (0 to %llu), not \"%s\"\n",
                   ~0ull, options.sequence.c_str());
      return kExitFailure;
    }
  }
  signingOptions.allowDowngrade = options.allowDowngrade;
  const auto signing = brisvane::signPackage(folder.c_str(), *key, signingOptions);
  if (!signing.done) {
    std::fprintf(stderr, "brisvane package sign: %s\n", signing.why.c_str());
    return kExitFailure;
  }
  // The version is cast because printf takes its arguments untyped: a class object passed there
  // would not be converted to the pointer that %s reads.
  std::printf("signed version %s of %s: %zu files, with key %s, signing sequence %llu%s, into %s\n",
              static_cast<const char*>(signing.version), folder.c_str(), signing.files,
              key->publicKey().text().c_str(), signing.sequence,
              options.allowDowngrade ? " (may replace a newer version)" : "", brisvane::kManifestFileName);
  return kExitOk;
}

// With --key the signer must be that key; without it, expected stays empty and the printed signer
// is left for the operator to judge. A key file that cannot be loaded ends the command rather than
// dropping the requirement.
int verify(const PackageOptions& options) {
  std::optional<brisvane::PackagePublicKey> expected;
  if (!options.publicKeyFile.empty()) {
    std::string why;
    expected = brisvane::PackagePublicKey::load(options.publicKeyFile, why);
    if (!expected) {
      std::fprintf(stderr, "brisvane package verify: %s\n", why.c_str());
      return kExitFailure;
    }
  }
  const std::string folder = absoluteHostPath(options.folder);
  const auto verdict = brisvane::verifyPackage(folder.c_str(), expected);
  if (verdict.valid) {
    std::printf("%s: signed by %s; all %zu files are as signed\n", folder.c_str(), verdict.signer->text().c_str(),
                verdict.files);
    return kExitOk;
  }
  std::fprintf(stderr, "brisvane package verify: %s: %s\n", folder.c_str(), verdict.why.c_str());
  // Two outcomes share this path: a package that carries a signature but fails the check gives
  // kExitFailure, one without a signature gives kExitUnsigned.
  return verdict.signedPackage ? kExitFailure : kExitUnsigned;
}

// CLI11 callbacks return nothing, so a failing command's exit status leaves the parser as an
// exception. The commands have already printed their message by then; success simply returns.
void runOrThrow(int (*command)(const PackageOptions&), const PackageOptions& options) {
  const int code = command(options);
  if (code != kExitOk) {
    throw CLI::RuntimeError(code);
  }
}

}  // namespace

void addPackageCommand(CLI::App& app) {
  // Shared, because the callbacks run when the command line is parsed, after this function has
  // returned. Each lambda holds its own reference, and the options write into the same object.
  auto options = std::make_shared<PackageOptions>();
  auto* package = app.add_subcommand("package", "sign install packages, so that sites can tell them from others");
  package->require_subcommand(1);

  auto* keygenCommand = package->add_subcommand("keygen", "make an Ed25519 key pair for signing packages");
  keygenCommand->add_option("--out", options->keyFile, "The private key file to create; the public key goes to KEYFILE.pub")
      ->required();
  keygenCommand->footer(
      "Neither file may exist already. The private key file is created with mode 0600.\n"
      "Exit status: 0 made, 1 the files could not be made.");
  keygenCommand->callback([options] { runOrThrow(&keygen, *options); });

  auto* signCommand = package->add_subcommand("sign", "write the signed manifest of every file into a package folder");
  // ExistingDirectory is tested during parsing, so sign is not called with a DIR that is missing
  // or is a plain file.
  signCommand->add_option("DIR", options->folder, "The install package's folder")->required()->check(CLI::ExistingDirectory);
  signCommand->add_option("--key", options->keyFile, "The private key file (from keygen)")->required();
  signCommand->add_option("--sequence", options->sequence,
                          "The signing sequence (default: the seconds since 1970 now). Sites refuse a package "
                          "signed with a lower one than they have accepted of the key, so it must grow");
  signCommand->add_flag("--allow-downgrade", options->allowDowngrade,
                        "Let the package replace a newer version installed on a site (the operator is asked too)");
  signCommand->footer(std::string("The manifest is the file ") + brisvane::kManifestFileName +
                      " at the package's top; signing again replaces it.\n"
                      "Exit status: 0 signed, 1 the package or the key was refused.");
  signCommand->callback([options] { runOrThrow(&sign, *options); });

  auto* verifyCommand = package->add_subcommand("verify", "check a package folder against its signed manifest");
  verifyCommand->add_option("DIR", options->folder, "The install package's folder")->required()->check(CLI::ExistingDirectory);
  // This --key fills publicKeyFile, while the --key of sign fills keyFile: the same option name
  // takes the public file here and the private one there.
  verifyCommand->add_option("--key", options->publicKeyFile, "Require this public key file's key as the signer");
  verifyCommand->footer(
      "Exit status: 0 every file is as signed, 1 the package changed since it was signed or its signature\n"
      "does not verify (or is not by --key), 3 the package is not signed.");
  verifyCommand->callback([options] { runOrThrow(&verify, *options); });
}

}  // namespace hosts
