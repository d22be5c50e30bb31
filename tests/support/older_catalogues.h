// A catalogue made now, taken back step by step to the older schemas as
// those versions wrote them: applied in turn, version 3, then 2, then 1.
#pragma once

namespace korvo::testing {

// Version 3 had a row of sightings per archive, version 2 kept the last run
// in the archive's row.
constexpr const char* kBackToVersion3 = R"(
CREATE TABLE old AS SELECT id AS archive, last_run FROM archives_seen;
DROP VIEW archives_seen; DROP TABLE sightings;
CREATE TABLE sightings (archive INTEGER PRIMARY KEY REFERENCES archives(id),
  last_run INTEGER NOT NULL REFERENCES runs(id));
INSERT INTO sightings SELECT archive, last_run FROM old; DROP TABLE old;
CREATE VIEW archives_seen AS
  SELECT archives.*, sightings.last_run AS last_run, runs.started AS last_seen
  FROM archives JOIN sightings ON sightings.archive = archives.id
  JOIN runs ON runs.id = sightings.last_run;
PRAGMA user_version = 3;
)";
constexpr const char* kBackToVersion2 = R"(
CREATE TABLE old (id INTEGER PRIMARY KEY, host_path TEXT NOT NULL UNIQUE,
  relative_path TEXT NOT NULL, dos_directory TEXT NOT NULL, dos_name TEXT NOT NULL,
  size INTEGER NOT NULL, modified TEXT NOT NULL, modified_ns INTEGER NOT NULL,
  archiver TEXT NOT NULL, status TEXT NOT NULL, cause TEXT NOT NULL DEFAULT '',
  description BLOB NOT NULL, description_text TEXT NOT NULL DEFAULT '',
  first_seen TEXT NOT NULL, first_run INTEGER NOT NULL REFERENCES runs(id),
  last_seen TEXT NOT NULL, last_run INTEGER NOT NULL REFERENCES runs(id),
  gone_run INTEGER REFERENCES runs(id));
INSERT INTO old SELECT id, host_path, relative_path, dos_directory, dos_name, size, modified,
  modified_ns, archiver, status, cause, description, description_text, first_seen, first_run,
  last_seen, last_run, gone_run FROM archives_seen;
DROP VIEW archives_seen; DROP TABLE sightings; DROP TABLE archives;
ALTER TABLE old RENAME TO archives;
CREATE INDEX archives_first_seen ON archives(first_seen);
PRAGMA user_version = 2;
)";
// Version 1 had neither the cause, nor the text, nor the unreadable count.
constexpr const char* kBackToVersion1 =
    "ALTER TABLE archives DROP COLUMN cause; ALTER TABLE archives DROP COLUMN description_text;"
    "ALTER TABLE runs DROP COLUMN unreadable; PRAGMA user_version = 1;";

}  // namespace korvo::testing
