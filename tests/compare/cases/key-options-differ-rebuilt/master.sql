CREATE TABLE dbo.T (Id int NOT NULL, Code nvarchar(10) NOT NULL, Name nvarchar(40) NULL,
    CONSTRAINT PK_T PRIMARY KEY CLUSTERED (Id) WITH (FILLFACTOR = 90, DATA_COMPRESSION = PAGE),
    CONSTRAINT UQ_T_Code UNIQUE (Code) WITH (IGNORE_DUP_KEY = ON, STATISTICS_NORECOMPUTE = ON))
GO
-- the key's index moves to another file group: dropped and added again
CREATE TABLE dbo.U (Id int NOT NULL, Name nvarchar(40) NULL,
    CONSTRAINT PK_U PRIMARY KEY NONCLUSTERED (Id) ON [INDEXES])
GO
-- a new table: the key is added with its options
CREATE TABLE dbo.V (Id int NOT NULL,
    CONSTRAINT PK_V PRIMARY KEY (Id) WITH (PAD_INDEX = ON, FILLFACTOR = 70, OPTIMIZE_FOR_SEQUENTIAL_KEY = ON) ON [DATA2])
GO
