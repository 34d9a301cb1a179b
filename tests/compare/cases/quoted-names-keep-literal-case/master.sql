CREATE TABLE dbo.[O'Brien] (
    Id int NOT NULL,
    Code varchar(10) NOT NULL CONSTRAINT DF_Code DEFAULT ('A'),
    Kind char(1) NOT NULL,
    "it's" varchar(10) NULL,
    CONSTRAINT CK_Kind CHECK (Kind IN ('A', 'B'))
)
GO
CREATE TABLE dbo.Plain (
    Id int NOT NULL,
    [it's] varchar(10) NULL,
    Kind char(1) NOT NULL,
    CONSTRAINT CK_Plain CHECK ([it's] = 'x' AND Kind = 'Y')
)
GO
