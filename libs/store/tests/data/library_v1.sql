-- A version-1 library as the first releases wrote it.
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
INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision) VALUES
  ('Notepad','notepad','记事本','C:\Windows\notepad.exe','"open"','[]',1,1),
  ('ＶＳＣode','vscode','Visual Studio Code','C:\Apps\Code.exe','"program"','["--new-window","C:\\work"]',1,4),
  ('记事','记事','旧的记事本','D:\notes','"open"','[]',0,2);
DELETE FROM commands WHERE id=3;
INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision) VALUES
  ('calc','calc','计算器','calc.exe','"open"','[]',0,2);
PRAGMA user_version=1;
