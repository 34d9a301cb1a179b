-- a heap moves only by a rebuild: not written without the rebuild option
CREATE TABLE dbo.H (Id int NOT NULL, Name nvarchar(40) NULL) ON [DATA2]
GO
-- the rows move with the clustered key or index built again on the new file group
CREATE TABLE dbo.C (Id int NOT NULL, CONSTRAINT PK_C PRIMARY KEY CLUSTERED (Id)) ON [DATA2]
GO
CREATE TABLE dbo.I (Id int NOT NULL, A int NULL) ON [DATA2]
GO
CREATE CLUSTERED INDEX CX_I ON dbo.I (Id)
GO
-- the same place said two ways
CREATE TABLE dbo.P (Id int NOT NULL) ON [PRIMARY]
GO
