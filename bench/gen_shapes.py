#!/usr/bin/env python3
"""Schema shapes other than gen_ddl.py's tables, for timing the quarvex binary
on each at two sizes (bench/run-shapes): a pass that walks a list per object
shows as a time that grows with the square of the size.

gen_shapes.py SHAPE N [--variant]   writes the script to stdout (files: one file
                                     per object under --dir DIR).
gen_shapes.py --list                 names the shapes.
--variant changes about a tenth of the objects (drops, alters) so that a
script and its variant make a master/target pair.
"""
import sys

SHAPES = ['views', 'procs', 'bigproc', 'triggers', 'extprops', 'ssms', 'unnamed', 'security', 'grants',
          'revoke', 'revokecol', 'synonyms', 'stats', 'bind', 'types', 'partitions', 'sequences', 'manyidx',
          'renames', 'schemas', 'dropcreate', 'hubdrop', 'dropcols', 'versioned',
          'widetable', 'tabletrig', 'params', 'bigview', 'schemaobjs', 'files', 'nocheck', 'members']
if sys.argv[1:] == ['--list']:
    print(' '.join(SHAPES))
    sys.exit(0)
if len(sys.argv) < 3 or sys.argv[1] not in SHAPES:
    sys.exit('usage: gen_shapes.py SHAPE N [--variant]; shapes: ' + ' '.join(SHAPES))
shape, n = sys.argv[1], int(sys.argv[2])
variant = '--variant' in sys.argv
w = sys.stdout.write


def chg(i):
    return variant and i % 10 == 3


def gone(i):
    return variant and i % 10 == 7


def plain_tables(cnt, cols=4, pk=True):
    for i in range(cnt):
        if gone(i):
            continue
        c = ',\n'.join('  C%d %s NULL' % (k, 'bigint' if chg(i) and k == 1 else 'int') for k in range(1, cols + 1))
        p = ',\n  CONSTRAINT PK_T%05d PRIMARY KEY (ID)' % i if pk else ''
        w('CREATE TABLE dbo.T%05d (\n  ID int NOT NULL,\n%s%s\n)\nGO\n' % (i, c, p))


def joined_tables(v):
    """The (up to) 12 distinct tables that view or procedure v touches, the gone ones left out."""
    ts = [(v * 7919 + k * 104729) % n for k in range(12)]
    return [t for t in dict.fromkeys(ts) if not gone(t)]


def grant_then_revoke(granted, revoked):
    """One table, N users each granted `granted`, then every other user loses `revoked`."""
    plain_tables(1)
    for i in range(n):
        w('CREATE USER U%05d WITHOUT LOGIN\nGO\n' % i)
    for i in range(n):
        w('GRANT %s ON dbo.T00000 TO U%05d\nGO\n' % (granted, i))
    for i in range(n):
        if i % 2 == 0 or chg(i):
            w('REVOKE %s ON dbo.T00000 FROM U%05d\nGO\n' % (revoked, i))


if shape == 'views':  # N tables, N views each joining 12 tables
    plain_tables(n)
    for v in range(n):
        if gone(v):
            continue
        ts = joined_tables(v)
        frm = ' CROSS JOIN '.join('dbo.T%05d AS a%d' % (t, k) for k, t in enumerate(ts))
        sel = ', '.join('a%d.C1 AS x%d' % (k, k) for k in range(len(ts)))
        extra = ' WHERE a0.ID > %d' % (1 if chg(v) else 0)
        w('CREATE VIEW dbo.V%05d AS SELECT %s FROM %s%s\nGO\n' % (v, sel, frm, extra))
elif shape == 'procs':  # N tables, N procedures each touching 12 tables
    plain_tables(n)
    for v in range(n):
        if gone(v):
            continue
        ts = joined_tables(v)
        body = '\n'.join('  SELECT C1, C2 FROM dbo.T%05d WHERE ID = @id;\n  UPDATE dbo.T%05d SET C3 = C3 + %d WHERE ID = @id;' % (t, t, 2 if chg(v) else 1) for t in ts)
        w('CREATE PROCEDURE dbo.P%05d @id int AS\nBEGIN\n  SET NOCOUNT ON;\n%s\nEND\nGO\n' % (v, body))
elif shape == 'bigproc':  # N tables, one procedure referencing every one
    plain_tables(n)
    body = '\n'.join('  SELECT C1 FROM dbo.T%05d WHERE ID = @id;' % t for t in range(n) if not gone(t))
    w('CREATE PROCEDURE dbo.BigProc @id int AS\nBEGIN\n%s\nEND\nGO\n' % body)
elif shape == 'triggers':  # N tables with two triggers each
    plain_tables(n)
    for i in range(n):
        if gone(i):
            continue
        for k, ev in ((1, 'INSERT'), (2, 'UPDATE, DELETE')):
            w('CREATE TRIGGER dbo.TR%05d_%d ON dbo.T%05d AFTER %s AS\nBEGIN\n  SET NOCOUNT ON;\n  UPDATE t SET C%d = C%d + 1 FROM dbo.T%05d t JOIN inserted i ON i.ID = t.ID;\nEND\nGO\n'
              % (i, k, i, ev, k, k + (1 if chg(i) else 0), i))
elif shape == 'extprops':  # descriptions on every table and column
    plain_tables(n)
    for i in range(n):
        if gone(i):
            continue
        w("EXEC sp_addextendedproperty @name=N'MS_Description', @value=N'Table %d%s', @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'T%05d'\nGO\n" % (i, ' changed' if chg(i) else '', i))
        for c in ['ID', 'C1', 'C2', 'C3', 'C4']:
            w("EXEC sp_addextendedproperty @name=N'MS_Description', @value=N'Column %s of %d', @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'TABLE', @level1name=N'T%05d', @level2type=N'COLUMN', @level2name=N'%s'\nGO\n" % (c, i, i, c))
elif shape == 'ssms':  # SSMS style: table, then ALTER TABLE ADD CONSTRAINT / CHECK CONSTRAINT
    for i in range(n):
        if gone(i):
            continue
        w('SET ANSI_NULLS ON\nGO\nSET QUOTED_IDENTIFIER ON\nGO\n')
        w('CREATE TABLE [dbo].[T%05d](\n\t[ID] [int] NOT NULL,\n\t[ParentID] [int] NULL,\n\t[Qty] [int] NOT NULL,\n\t[Name] [nvarchar](%d) NULL,\n CONSTRAINT [PK_T%05d] PRIMARY KEY CLUSTERED \n(\n\t[ID] ASC\n)WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF) ON [PRIMARY]\n) ON [PRIMARY]\nGO\n' % (i, 80 if chg(i) else 50, i))
    for i in range(n):
        if gone(i):
            continue
        w('ALTER TABLE [dbo].[T%05d] ADD  CONSTRAINT [DF_T%05d_Qty]  DEFAULT ((%d)) FOR [Qty]\nGO\n' % (i, i, 1 if chg(i) else 0))
    for i in range(1, n):
        if gone(i) or gone(i - 1):
            continue
        w('ALTER TABLE [dbo].[T%05d]  WITH CHECK ADD  CONSTRAINT [FK_T%05d_Parent] FOREIGN KEY([ParentID])\nREFERENCES [dbo].[T%05d] ([ID])\nGO\n' % (i, i, i - 1))
        w('ALTER TABLE [dbo].[T%05d] CHECK CONSTRAINT [FK_T%05d_Parent]\nGO\n' % (i, i))
    for i in range(n):
        if gone(i):
            continue
        w('ALTER TABLE [dbo].[T%05d]  WITH CHECK ADD  CONSTRAINT [CK_T%05d_Qty] CHECK  (([Qty]>=(0)))\nGO\n' % (i, i))
        w('ALTER TABLE [dbo].[T%05d] CHECK CONSTRAINT [CK_T%05d_Qty]\nGO\n' % (i, i))
elif shape == 'unnamed':  # unnamed keys, checks, defaults and foreign keys
    for i in range(n):
        if gone(i):
            continue
        fk = ' REFERENCES dbo.T%05d (ID)' % (i - 1) if i > 0 and not gone(i - 1) else ''
        w('CREATE TABLE dbo.T%05d (\n  ID int NOT NULL PRIMARY KEY,\n  Code varchar(20) NOT NULL UNIQUE,\n  Qty int NOT NULL DEFAULT (%d) CHECK (Qty >= 0),\n  ParentID int NULL%s,\n  CHECK (Qty < 1000000)\n)\nGO\n' % (i, 1 if chg(i) else 0, fk))
elif shape == 'security':  # schemas, users, roles, role members
    for i in range(n):
        if gone(i):
            continue
        w('CREATE SCHEMA S%05d AUTHORIZATION dbo\nGO\n' % i)
        w('CREATE USER U%05d WITHOUT LOGIN WITH DEFAULT_SCHEMA = S%05d\nGO\n' % (i, (i + 1) % n if chg(i) else i))
        w('CREATE ROLE R%05d\nGO\n' % i)
    for i in range(n):
        if gone(i):
            continue
        w('ALTER ROLE R%05d ADD MEMBER U%05d\nGO\n' % (i, i))
        w("EXEC sp_addrolemember N'R%05d', N'U%05d'\nGO\n" % ((i * 31) % n, (i * 17 + 5) % n))
elif shape == 'grants':  # grants, denies and revokes mixed, N tables x 4 roles
    plain_tables(n)
    for r in range(4):
        w('CREATE ROLE R%d\nGO\n' % r)
    for i in range(n):
        if gone(i):
            continue
        for r in range(4):
            w('GRANT SELECT, INSERT ON dbo.T%05d TO R%d\nGO\n' % (i, r))
            if (i + r) % 3 == 0:
                w('DENY DELETE ON dbo.T%05d TO R%d\nGO\n' % (i, r))
            if (i + r) % 4 == 1:
                w('GRANT UPDATE (C1, C2) ON dbo.T%05d TO R%d\nGO\n' % (i, r))
            if (i + r) % 5 == 2 or chg(i):
                w('REVOKE INSERT ON dbo.T%05d FROM R%d\nGO\n' % (i, r))
elif shape == 'revoke':  # one table, N users granted then N revokes
    grant_then_revoke('SELECT, UPDATE', 'UPDATE')
elif shape == 'revokecol':  # one table, N users granted columns then column revokes
    grant_then_revoke('SELECT (C1, C2, C3)', 'SELECT (C2)')
elif shape == 'synonyms':
    plain_tables(n // 10 + 1)
    for i in range(n):
        if gone(i):
            continue
        w('CREATE SYNONYM dbo.SY%05d FOR dbo.T%05d\nGO\n' % (i, (i + (1 if chg(i) else 0)) % (n // 10 + 1)))
elif shape == 'stats':
    plain_tables(n)
    for i in range(n):
        if gone(i):
            continue
        w('CREATE STATISTICS ST%05d_a ON dbo.T%05d (C1, C2)\nGO\n' % (i, i))
        w('CREATE STATISTICS ST%05d_b ON dbo.T%05d (C3)%s\nGO\n' % (i, i, ' WITH FULLSCAN' if chg(i) else ''))
elif shape == 'bind':  # rules and defaults bound to columns and types
    for i in range(n // 10 + 1):
        w('CREATE RULE dbo.R%05d AS @v >= %d\nGO\n' % (i, i))
        w('CREATE DEFAULT dbo.D%05d AS %d\nGO\n' % (i, i))
    plain_tables(n)
    for i in range(n):
        if gone(i):
            continue
        w("EXEC sp_bindrule 'dbo.R%05d', 'dbo.T%05d.C1'\nGO\n" % ((i + (1 if chg(i) else 0)) % (n // 10 + 1), i))
        w("EXEC sp_bindefault 'dbo.D%05d', 'dbo.T%05d.C2'\nGO\n" % (i % (n // 10 + 1), i))
elif shape == 'types':  # user types used by tables
    for i in range(n):
        if gone(i):
            continue
        w('CREATE TYPE dbo.UT%05d FROM varchar(%d) NOT NULL\nGO\n' % (i, 30 if chg(i) else 20))
    for i in range(n):
        if gone(i):
            continue
        w('CREATE TABLE dbo.T%05d (ID int NOT NULL PRIMARY KEY, A dbo.UT%05d, B dbo.UT%05d NULL)\nGO\n' % (i, i, (i * 13) % n if not gone((i * 13) % n) else i))
elif shape == 'partitions':
    for i in range(n):
        if gone(i):
            continue
        w('CREATE PARTITION FUNCTION PF%05d (int) AS RANGE LEFT FOR VALUES (%d, %d, %d)\nGO\n' % (i, i, i + 100, i + (300 if chg(i) else 200)))
        w('CREATE PARTITION SCHEME PS%05d AS PARTITION PF%05d ALL TO ([PRIMARY])\nGO\n' % (i, i))
        w('CREATE TABLE dbo.T%05d (ID int NOT NULL, C1 int NULL) ON PS%05d (ID)\nGO\n' % (i, i))
elif shape == 'sequences':
    for i in range(n):
        if gone(i):
            continue
        w('CREATE SEQUENCE dbo.SQ%05d AS int START WITH 1 INCREMENT BY %d\nGO\n' % (i, 2 if chg(i) else 1))
        w('CREATE TABLE dbo.T%05d (ID int NOT NULL DEFAULT (NEXT VALUE FOR dbo.SQ%05d), C1 int NULL)\nGO\n' % (i, i))
elif shape == 'manyidx':  # one table with N indexes
    cols = 40
    c = ',\n'.join('  C%d int NULL' % k for k in range(cols))
    w('CREATE TABLE dbo.Wide (\n  ID int NOT NULL PRIMARY KEY,\n%s\n)\nGO\n' % c)
    for i in range(n):
        if gone(i):
            continue
        a, b = i % cols, (i * 7 + 1) % cols
        inc = ' INCLUDE (C%d)' % ((i + 3) % cols) if chg(i) else ''
        w('CREATE INDEX IX%05d ON dbo.Wide (C%d, C%d, ID)%s\nGO\n' % (i, a, b, inc))
elif shape == 'renames':  # tables renamed with sp_rename
    plain_tables(n)
    for i in range(n):
        if gone(i):
            continue
        w("EXEC sp_rename 'dbo.T%05d', 'R%05d'\nGO\n" % (i, i))
elif shape == 'schemas':  # tables spread over many schemas
    for s in range(n // 4):
        w('CREATE SCHEMA S%05d\nGO\n' % s)
    for i in range(n):
        if gone(i):
            continue
        w('CREATE TABLE S%05d.T%05d (ID int NOT NULL PRIMARY KEY, C1 int NULL%s)\nGO\n' % (i % (n // 4), i, ', C2 int NULL' if chg(i) else ''))
elif shape == 'dropcreate':  # redeploy style: guarded drops, then drop and create again
    for i in range(n):
        w("IF OBJECT_ID(N'dbo.T%05d') IS NOT NULL DROP TABLE dbo.T%05d\nGO\n"
          "CREATE TABLE dbo.T%05d (ID int NOT NULL CONSTRAINT PK_T%05d PRIMARY KEY, "
          "C1 %s NULL CONSTRAINT DF_T%05d DEFAULT (0))\nGO\n" % (i, i, i, i, 'bigint' if chg(i) else 'int', i))
        w("CREATE INDEX IX_T%05d ON dbo.T%05d (C1)\nGO\nGRANT SELECT ON dbo.T%05d TO public\nGO\n" % (i, i, i))
        w("CREATE TRIGGER dbo.TR_T%05d ON dbo.T%05d AFTER INSERT AS SET NOCOUNT ON\nGO\n" % (i, i))
    for i in range(0, n, 2):
        if gone(i):
            w("DROP TABLE dbo.T%05d\nGO\n" % i)
            continue
        w("DROP TABLE dbo.T%05d\nGO\nCREATE TABLE dbo.T%05d (ID int NOT NULL CONSTRAINT PK_T%05d PRIMARY KEY, "
          "C2 int NULL)\nGO\n" % (i, i, i))
    for i in range(n):
        w("DROP PROCEDURE IF EXISTS dbo.P%05d\nGO\nCREATE PROCEDURE dbo.P%05d AS SELECT ID FROM dbo.T%05d\nGO\n"
          % (i, i, i))
elif shape == 'hubdrop':  # every table refers to one table; all dropped and created again
    w('CREATE TABLE dbo.Hub (ID int NOT NULL CONSTRAINT PK_Hub PRIMARY KEY, Name varchar(40) NULL)\nGO\n')
    for rnd in range(2):
        for i in range(n):
            if rnd == 1:
                w('DROP TABLE dbo.T%05d\nGO\n' % i)
                if gone(i):
                    continue
            w('CREATE TABLE dbo.T%05d (ID int NOT NULL CONSTRAINT PK_T%05d PRIMARY KEY, HubID %s NOT NULL '
              'CONSTRAINT FK_T%05d_Hub REFERENCES dbo.Hub (ID))\nGO\n' % (i, i, 'bigint' if chg(i) and rnd else 'int', i))
elif shape == 'dropcols':  # a column dropped from every table, another added
    for i in range(n):
        w('CREATE TABLE dbo.T%05d (ID int NOT NULL CONSTRAINT PK_T%05d PRIMARY KEY, C1 int NULL, C2 int NULL, '
          'C3 int NULL, C4 AS (C1 + C2))\nGO\nCREATE INDEX IX_T%05d ON dbo.T%05d (C1) INCLUDE (C3)\nGO\n' % (i, i, i, i))
    for i in range(n):
        w('ALTER TABLE dbo.T%05d DROP COLUMN C3\nGO\n' % i if not chg(i) else
          'ALTER TABLE dbo.T%05d ADD C5 int NULL\nGO\n' % i)
elif shape == 'nocheck':  # data-load style: checks off and on again per table, server-named defaults dropped
    for i in range(n):
        w('CREATE TABLE dbo.T%05d (ID int NOT NULL PRIMARY KEY, P int NULL FOREIGN KEY REFERENCES dbo.T%05d (ID), '
          'C int NULL CHECK (C > %d), D int NULL CONSTRAINT DF__T%05d__D__0A1B2C3D DEFAULT 0)\nGO\n'
          % (i, max(i - 1, 0), 1 if chg(i) else 0, i))
    for i in range(n):
        w('ALTER TABLE dbo.T%05d NOCHECK CONSTRAINT ALL\nGO\n' % i)
    for i in range(n):
        if gone(i):
            w('ALTER TABLE dbo.T%05d DROP CONSTRAINT DF__T%05d__D__0A1B2C3D\nGO\n' % (i, i))
        w('ALTER TABLE dbo.T%05d WITH CHECK CHECK CONSTRAINT ALL\nGO\n' % i)
elif shape == 'versioned':  # system-versioned tables, half with a history table of their own in the script
    w('CREATE SCHEMA hist\nGO\n')
    for i in range(n):
        if gone(i):
            continue
        ctype = 'bigint' if chg(i) else 'int'
        if i % 2 == 0:
            w('CREATE TABLE hist.T%05d (ID int NOT NULL, C1 %s NULL, ValidFrom datetime2 NOT NULL, ValidTo datetime2 NOT NULL)\nGO\n' % (i, ctype))
        w('CREATE TABLE dbo.T%05d (\n  ID int NOT NULL CONSTRAINT PK_T%05d PRIMARY KEY,\n  C1 %s NULL,\n'
          '  ValidFrom datetime2 GENERATED ALWAYS AS ROW START NOT NULL,\n  ValidTo datetime2 GENERATED ALWAYS AS ROW END NOT NULL,\n'
          '  PERIOD FOR SYSTEM_TIME (ValidFrom, ValidTo)\n) WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = hist.T%05d))\nGO\n' % (i, i, ctype, i))
elif shape == 'widetable':  # one table given N columns one ALTER TABLE at a time, a third dropped again,
    # a description on each column, indexes on the last ones
    w('CREATE TABLE dbo.Wide (ID int NOT NULL CONSTRAINT PK_Wide PRIMARY KEY)\nGO\n')
    for i in range(n):
        w('ALTER TABLE dbo.Wide ADD C%05d %s SPARSE NULL\nGO\n' % (i, 'bigint' if chg(i) else 'int'))
    for i in range(n):
        if i % 3 == 1 or gone(i):
            w('ALTER TABLE dbo.Wide DROP COLUMN C%05d\nGO\n' % i)
        else:
            w("EXEC sp_addextendedproperty @name=N'MS_Description', @value=N'Column %d', @level0type=N'SCHEMA', "
              "@level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Wide', @level2type=N'COLUMN', "
              "@level2name=N'C%05d'\nGO\n" % (i, i))
    for i in range(max(0, n - 60), n, 3):
        w('CREATE INDEX IX_Wide_%05d ON dbo.Wide (C%05d)\nGO\n' % (i, i))
elif shape == 'tabletrig':  # one table with N triggers
    plain_tables(1)
    for i in range(n):
        if gone(i):
            continue
        w('CREATE TRIGGER dbo.TR%05d ON dbo.T00000 AFTER %s AS\nBEGIN\n  SET NOCOUNT ON;\n  UPDATE t SET C1 = C1 + %d '
          'FROM dbo.T00000 t JOIN inserted i ON i.ID = t.ID;\nEND\nGO\n' % (i, ('INSERT', 'UPDATE', 'DELETE')[i % 3], 2 if chg(i) else 1))
elif shape == 'params':  # N procedures with 30 parameters each, one procedure with N parameters
    plain_tables(1)
    for i in range(n):
        if gone(i):
            continue
        ps = ',\n  '.join('@p%02d %s = NULL' % (k, 'bigint' if chg(i) and k == 7 else 'int') for k in range(30))
        w('CREATE PROCEDURE dbo.P%05d\n  %s\nAS\nBEGIN\n  SELECT ID FROM dbo.T00000 WHERE C1 = @p00 OR C2 = @p29;\nEND\nGO\n' % (i, ps))
    ps = ',\n  '.join('@q%05d %s = NULL' % (k, 'bigint' if chg(k) else 'int') for k in range(n) if not gone(k))
    w('CREATE PROCEDURE dbo.Many\n  %s\nAS\nBEGIN\n  SELECT ID FROM dbo.T00000 WHERE C1 = @q00000;\nEND\nGO\n' % ps)
elif shape == 'bigview':  # N tables, one view over every one of them (UNION ALL)
    plain_tables(n)
    sel = '\nUNION ALL\n'.join('SELECT ID, C1, %d AS Src FROM dbo.T%05d' % (i, i) for i in range(n) if not gone(i))
    w('CREATE VIEW dbo.AllRows AS\n%s\nGO\n' % sel)
elif shape == 'schemaobjs':  # N/4 schemas, each with a table, view, procedure, sequence, type, synonym, grant
    w('CREATE ROLE Readers\nGO\n')
    for s in range(n // 4):
        if gone(s):
            continue
        w('CREATE SCHEMA S%05d\nGO\nCREATE TYPE S%05d.Code FROM varchar(%d) NULL\nGO\n' % (s, s, 30 if chg(s) else 20))
        w('CREATE SEQUENCE S%05d.Seq AS int START WITH 1\nGO\n' % s)
        w('CREATE TABLE S%05d.T (ID int NOT NULL CONSTRAINT PK_S%05d_T PRIMARY KEY DEFAULT (NEXT VALUE FOR S%05d.Seq), '
          'Code S%05d.Code)\nGO\n' % (s, s, s, s))
        w('CREATE VIEW S%05d.V AS SELECT ID, Code FROM S%05d.T\nGO\n' % (s, s))
        w('CREATE PROCEDURE S%05d.P AS SELECT ID FROM S%05d.V\nGO\n' % (s, s))
        w('CREATE SYNONYM S%05d.Syn FOR S%05d.T\nGO\nGRANT SELECT ON SCHEMA::S%05d TO Readers\nGO\n' % (s, s, s))
elif shape == 'files':  # N tables and N procedures, one object per file (read with --source DIR)
    out = sys.argv[sys.argv.index('--dir') + 1] if '--dir' in sys.argv else None
    if not out:
        sys.exit('files: --dir DIR names the folder the files go to')
    import os
    os.makedirs(os.path.join(out, 'Tables'), exist_ok=True)
    os.makedirs(os.path.join(out, 'Procedures'), exist_ok=True)
    for i in range(n):
        if gone(i):
            continue
        with open(os.path.join(out, 'Tables', 'dbo.T%05d.sql' % i), 'w') as f:
            f.write('CREATE TABLE dbo.T%05d (\n  ID int NOT NULL CONSTRAINT PK_T%05d PRIMARY KEY,\n  C1 %s NULL,\n'
                    '  ParentID int NULL CONSTRAINT FK_T%05d REFERENCES dbo.T%05d (ID)\n)\nGO\n'
                    % (i, i, 'bigint' if chg(i) else 'int', i, max(i - 1, 0) if not gone(max(i - 1, 0)) else i))
        with open(os.path.join(out, 'Procedures', 'dbo.P%05d.sql' % i), 'w') as f:
            f.write('CREATE PROCEDURE dbo.P%05d @id int AS\nSELECT C1 FROM dbo.T%05d WHERE ID = @id\nGO\n' % (i, i))
elif shape == 'members':  # N users granted on tables, each made a member of two roles; then half the memberships dropped, some added again
    plain_tables(n // 10 + 1)
    roles = n // 20 + 1
    for r in range(roles):
        w('CREATE ROLE R%05d\nGO\n' % r)
    for i in range(n):
        w('CREATE USER U%05d WITHOUT LOGIN\nGO\nGRANT SELECT ON dbo.T%05d TO U%05d\nGO\n' % (i, i // 10, i))
        if gone(i):
            continue
        w("EXEC sp_addrolemember N'R%05d', N'U%05d'\nGO\nALTER ROLE R%05d ADD MEMBER U%05d\nGO\n"
          % (i % roles, i, (i * 7 + 1) % roles, i))
    for i in range(0, n, 2):
        if gone(i):
            continue
        w("EXEC sp_droprolemember N'R%05d', N'U%05d'\nGO\n" % (i % roles, i))
        if i % 4 == 0:
            w('ALTER ROLE R%05d DROP MEMBER U%05d\nGO\n' % ((i * 7 + 1) % roles, i))
        if i % 6 == 0 or chg(i):
            w("EXEC sp_addrolemember N'R%05d', N'u%05d'\nGO\n" % ((i + 3) % roles, i))
else:
    sys.exit('unknown shape ' + shape)
