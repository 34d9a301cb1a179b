-- only T is compared: the key PK_T changes and column A widens; the index
-- on A (excluded by name) and U's foreign key to T (U is not compared)
-- stand in the way and are created again as they are
CREATE TABLE dbo.T (Id int NOT NULL, A varchar(10) NULL, CONSTRAINT PK_T PRIMARY KEY CLUSTERED (Id))
GO
CREATE INDEX IX_A ON dbo.T (A)
GO
CREATE TABLE dbo.U (Id int NOT NULL, TId int NULL CONSTRAINT FK_U_T REFERENCES dbo.T (Id))
GO
