CREATE TABLE dbo.Doc (
  Id int NOT NULL,
  Body xml NULL,
  Title nvarchar(200) NULL,
  CONSTRAINT PK_Doc PRIMARY KEY CLUSTERED (Id)
)
GO
-- named so that the secondary index sorts before its primary one
CREATE XML INDEX AX_Doc_Path ON dbo.Doc(Body) USING XML INDEX PX_Doc FOR PATH
GO
CREATE PRIMARY XML INDEX PX_Doc ON dbo.Doc(Body)
GO
CREATE INDEX IX_Doc_Title ON dbo.Doc(Title) WHERE Title IS NOT NULL
GO
