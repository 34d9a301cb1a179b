create table t (a int)
GO
insert into t values (1)
GO
create table b (x int,, y int)
GO
