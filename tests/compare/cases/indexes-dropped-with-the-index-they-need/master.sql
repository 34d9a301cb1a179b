CREATE FULLTEXT CATALOG ftc
GO
CREATE TABLE dbo.Doc (
  Id int NOT NULL,
  Code int NOT NULL,
  Title nvarchar(200) NULL,
  Note nvarchar(100) NULL,
  Body xml NULL,
  Extra xml NULL,
  CONSTRAINT PK_Doc PRIMARY KEY CLUSTERED (Id)
)
GO
CREATE INDEX IX_Doc_Title ON dbo.Doc(Title) INCLUDE (Code)
GO
-- the key index of the full-text index and a primary XML index change
CREATE UNIQUE INDEX UX_Doc_Code ON dbo.Doc(Code DESC)
GO
CREATE PRIMARY XML INDEX PX_Doc ON dbo.Doc(Body) WITH (FILLFACTOR = 80)
GO
CREATE XML INDEX SX_Doc_Path ON dbo.Doc(Body) USING XML INDEX PX_Doc FOR PATH
GO
CREATE PRIMARY XML INDEX PX_Doc_Extra ON dbo.Doc(Extra)
GO
CREATE XML INDEX SX_Doc_Extra ON dbo.Doc(Extra) USING XML INDEX PX_Doc_Extra FOR VALUE
GO
-- and the full-text index itself
CREATE FULLTEXT INDEX ON dbo.Doc(Title, Note) KEY INDEX UX_Doc_Code ON ftc
GO
-- the same names on a table of another schema stay as they are
CREATE SCHEMA Arch
GO
CREATE TABLE Arch.Doc (
  Id int NOT NULL,
  Code int NOT NULL,
  Title nvarchar(200) NULL,
  Body xml NULL,
  CONSTRAINT PK_ArchDoc PRIMARY KEY CLUSTERED (Id)
)
GO
CREATE UNIQUE INDEX UX_Doc_Code ON Arch.Doc(Code)
GO
CREATE PRIMARY XML INDEX PX_Doc ON Arch.Doc(Body)
GO
CREATE XML INDEX SX_Doc_Path ON Arch.Doc(Body) USING XML INDEX PX_Doc FOR PATH
GO
CREATE FULLTEXT INDEX ON Arch.Doc(Title) KEY INDEX UX_Doc_Code ON ftc
GO
