-- A version-2 library: working directory and environment added to every command.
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
INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision,working_dir,env) VALUES
  ('notepad','notepad','记事本','C:\Windows\notepad.exe','"open"','[]',1,1,'','{}'),
  ('build','build','构建','C:\Tools\make.exe','"program"','["-j8"]',1,3,'D:\src','{"CC":"gcc","PATH":"C:\\bin"}');
PRAGMA user_version=2;
