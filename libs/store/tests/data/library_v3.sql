-- A version-3 library: launch statistics in their own table.
CREATE TABLE commands (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  alias TEXT NOT NULL,
  alias_norm TEXT NOT NULL UNIQUE COLLATE BINARY,
  title TEXT NOT NULL,
  target TEXT NOT NULL,
  kind TEXT NOT NULL,
  args TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  revision INTEGER NOT NULL
);
ALTER TABLE commands ADD COLUMN working_dir TEXT NOT NULL DEFAULT '';
ALTER TABLE commands ADD COLUMN env TEXT NOT NULL DEFAULT '{}';
CREATE TABLE command_usage (
  command_id INTEGER PRIMARY KEY REFERENCES commands(id) ON DELETE CASCADE,
  launch_count INTEGER NOT NULL DEFAULT 0 CHECK(launch_count >= 0),
  last_launch_ms INTEGER NOT NULL DEFAULT 0 CHECK(last_launch_ms >= 0)
);
INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision,working_dir,env) VALUES
  ('notepad','notepad','记事本','C:\Windows\notepad.exe','"open"','[]',1,1,'','{}'),
  ('Term','term','终端','wt.exe','"program"','[]',1,2,'%USERPROFILE%','{"TERM":"xterm"}'),
  ('浏览器','浏览器','浏览器','https://example.com/','"open"','[]',1,1,'','{}');
INSERT INTO command_usage(command_id,launch_count,last_launch_ms) VALUES (1,12,1700000000000),(3,1,1700000500000);
PRAGMA user_version=3;
