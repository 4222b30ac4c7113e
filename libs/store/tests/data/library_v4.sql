-- A version-4 library: categories and the alias registry with extra aliases.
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
ALTER TABLE commands ADD COLUMN category TEXT NOT NULL DEFAULT '';
CREATE TABLE command_aliases (
  command_id INTEGER NOT NULL REFERENCES commands(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL CHECK(ordinal BETWEEN 0 AND 16),
  alias TEXT NOT NULL,
  alias_norm TEXT NOT NULL UNIQUE COLLATE BINARY,
  PRIMARY KEY(command_id, ordinal)
);
INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision,working_dir,env,category) VALUES
  ('notepad','notepad','记事本','C:\Windows\notepad.exe','"open"','[]',1,1,'','{}','工具'),
  ('code','code','VS Code','C:\Apps\Code.exe','"program"','["."]',1,5,'D:\src','{}','开发');
INSERT INTO command_aliases(command_id,ordinal,alias,alias_norm) VALUES
  (1,0,'notepad','notepad'),(1,1,'记事本','记事本'),(1,2,'jsb','jsb'),
  (2,0,'code','code'),(2,1,'VSC','vsc');
INSERT INTO command_usage(command_id,launch_count,last_launch_ms) VALUES (2,3,1700000000000);
PRAGMA user_version=4;
