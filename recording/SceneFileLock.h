#pragma once
// The advisory lock that keeps a scene's files from being deleted while a
// writer has them open. Linux lets an open file be unlinked, which would make
// a recording silently lose everything written after the deletion; every
// writer and every deleter of scene files goes through these two functions.
//
// Writers hold a shared flock for as long as the file is open (several
// writers, in this process or another, may share a scene as the file sharing
// allows); a deleter takes the exclusive lock without waiting and deletes only
// while it holds it. Readers take no lock. Thread-safe.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// Opens (creating when missing, never truncating) a scene file for reading and
// writing and takes the writer's shared lock on it. Path is Windows-1251 as
// everywhere in the core. Returns the descriptor, which the caller closes (that
// releases the lock), or -1 with errno set when the file cannot be opened.
// A file that a deleter removed while this call waited for the lock is created
// anew, so the descriptor always names the file now on the path.
int OpenSceneFileForWriting(std::string_view Path);

// Creates a folder with every folder above it; true when it exists afterwards.
using TSceneFolderMaker = std::function<bool(std::string_view Folder)>;

// How often CreateSceneFileForWriting makes the folder before it gives up.
constexpr int kSceneFolderAttempts = 8;

// OpenSceneFileForWriting that first creates the file's folder (the real
// ForceFolder unless MakeFolder replaces it). The scene remover removes empty
// folders, so the folder may vanish between its creation and the open: it is
// then made again and the open retried, at most kSceneFolderAttempts times
// (the remover takes a folder away at most once per cycle, so this always
// wins in practice and never loops for ever).
int CreateSceneFileForWriting(std::string_view Path, const TSceneFolderMaker& MakeFolder = {});

// Deletes a scene file unless a writer holds it open. False, and the file
// stays, when it is missing, in use by a writer, not a regular file (a link is
// never followed), or cannot be unlinked.
bool DeleteSceneFileUnlessInUse(std::string_view Path);

// Whether Path is a regular file (a link is not followed) that its owner may
// write. Every deleter keeps a write-protected scene file.
bool SceneFileOwnerMayWrite(std::string_view Path);

// DeleteSceneFileUnlessInUse for a file its owner may write (judged on the
// file while the lock is held): its size when deleted; nullopt, and the file
// stays, when it is write-protected or DeleteSceneFileUnlessInUse refuses it.
std::optional<std::int64_t> DeleteWritableSceneFile(std::string_view Path);

